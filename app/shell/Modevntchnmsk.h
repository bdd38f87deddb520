// Form TModEventChnMaskForm (form object ModEventChnMaskForm): picks the module event channel mask
// that the main window's pop-up menu sends to group 0 of every module ("Event channel mask"): one
// box per channel, C15 (bit 15) on the left to C0 on the right. Created once at program start;
// the word and the check boxes are kept while the program runs.
#pragma once

#include <QDialog>

#include <cstdint>

class QGroupBox;
class QListWidget;
class QPushButton;

class TModEventChnMaskForm : public QDialog {
    Q_OBJECT
public:
    explicit TModEventChnMaskForm(QWidget* parent = nullptr);

    // "Se&t": bit i from item 15 - i. None of the buttons closes the form.
    void Button4Click();
    // "Select &all": all boxes checked, word 0xFFFF.
    void selAllClick();
    // "Reset a&ll": all boxes unchecked, word 0.
    void rstAllClick();
    // The word of the last button (0 before the first).
    uint16_t GetChannelMask() const { return word_; }

    QGroupBox* GroupBox1 = nullptr;       // "Module.EventChannelMask"
    QListWidget* CkLBoxMdECM = nullptr;   // 16 items in one row, C15 ... C0
    QPushButton* Button4 = nullptr;
    QPushButton* selAll = nullptr;
    QPushButton* rstAll = nullptr;

private:
    uint16_t word_ = 0;
};

extern TModEventChnMaskForm* ModEventChnMaskForm;
