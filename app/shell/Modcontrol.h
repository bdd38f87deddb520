// Form TModCtrlForm (form object ModCtrlForm): picks the module control word that the main
// window's pop-up menu sends to group 0 of every module ("Control"). Created once at program
// start; the word and the check boxes are kept while the program runs.
#pragma once

#include <QDialog>

#include <cstdint>

class QListWidget;
class QPushButton;

class TModCtrlForm : public QDialog {
    Q_OBJECT
public:
    explicit TModCtrlForm(QWidget* parent = nullptr);

    // "&Set": builds the word from the boxes (setKILENA bit 14, setADJ bit 12, setENDN bit 11
    // always, doCLEAR bit 6), stores it and closes the form. With doCLEAR the status lines of the
    // two KRLP panel windows are cleared as well.
    void Button1Click();
    // The word of the last "&Set" (0 before the first).
    uint16_t GetModuleControl() const { return word_; }

    QListWidget* CkLBoxMdCtrl = nullptr;   // 7 items: 0 "setKILENA", 2 "setENDN", 6 "setADJ"
    QListWidget* CkLBoxMdCtrl1 = nullptr;  // 1 item: "doCLEAR"
    QPushButton* Button1 = nullptr;

private:
    uint16_t word_ = 0;
};

extern TModCtrlForm* ModCtrlForm;
