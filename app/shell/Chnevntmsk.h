// Form TChnEventMaskForm (form object ChnEventMaskForm): picks the channel event mask that the main
// window's pop-up menu sends to group 0 of every module ("Event mask 0"). Created once at program
// start; the word and the check boxes are kept while the program runs.
#pragma once

#include <QDialog>

#include <cstdint>

class QListWidget;
class QPushButton;

class TChnEventMaskForm : public QDialog {
    Q_OBJECT
public:
    explicit TChnEventMaskForm(QWidget* parent = nullptr);

    // "&Set": items 0 to 5 give bits 15 to 10, items 6 to 12 bits 7 to 1; stores the word and
    // leaves the form open.
    void Button1Click();
    // The word of the last "&Set" (0 before the first).
    uint16_t GetEventMask() const { return word_; }

    QListWidget* CkLBoxEventMask = nullptr;  // 13 items "MEVLIM" ... "MEREG"
    QPushButton* Button1 = nullptr;

private:
    uint16_t word_ = 0;
};

extern TChnEventMaskForm* ChnEventMaskForm;
