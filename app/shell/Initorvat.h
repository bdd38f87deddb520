// Form TPrfDlg (form object PrfDlg): the profile option "Configuration". Created once at program
// start, shown and hidden until exit. The loader reads ProfSnChkBox at every load, so an option
// changed and not saved applies until the program ends; "&Close" keeps it in InitORVAT.cfg.
#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

class TPrfDlg : public QDialog {
    Q_OBJECT
public:
    explicit TPrfDlg(QWidget* parent = nullptr);

    // Reads InitORVAT.cfg of the settings folder (unchecked without one).
    void FormCreate();
    // "&Close": writes InitORVAT.cfg and closes the dialog.
    void Button1Click();

    QLabel* Label1 = nullptr;
    QCheckBox* ProfSnChkBox = nullptr;
    QPushButton* Button1 = nullptr;
};

extern TPrfDlg* PrfDlg;
