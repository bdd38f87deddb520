// Form TModEventMaskForm (form object ModEventMaskForm): picks the module event mask that the main
// window's pop-up menu sends to group 0 of every module ("Event mask"). Created once at program
// start; the word and the check boxes are kept while the program runs.
#pragma once

#include <QDialog>

#include <cstdint>

class QListWidget;
class QPushButton;

class TModEventMaskForm : public QDialog {
    Q_OBJECT
public:
    explicit TModEventMaskForm(QWidget* parent = nullptr);

    // "&Set": METMPngd bit 14, MESPLYngd bit 13, MESFLPngd bit 10, MEIERR bit 6; MEHwVLIMngd
    // bit 5 only while the 16-channel KRLP window has a module (else bit 5 keeps its value).
    // Stores the word and leaves the form open.
    void Button1Click();
    // The word of the last "&Set" (0 before the first).
    uint16_t GetEventMask() const { return word_; }

    QListWidget* CkLBoxMdEvntMask = nullptr;  // 10 items, 1, 2, 5, 8 and 9 named
    QPushButton* Button1 = nullptr;

private:
    uint16_t word_ = 0;
};

extern TModEventMaskForm* ModEventMaskForm;
