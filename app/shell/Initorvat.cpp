/*
 * Lets the operator switch one profile option and keeps it in a settings file. The constructor
 * builds the form and loads the stored state through FormCreate, and the button writes the state
 * back and closes the form.
 */
#include "shell/Initorvat.h"

#include "platform/OperatorDialogs.h"
#include "shell/Profiles.h"
#include "shell/Tavrhvm.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TPrfDlg* PrfDlg = nullptr;

namespace {
// Reading and writing both take the path from here, so they cannot drift apart to different files.
QString OptionFile() { return THVMainForm::SettingsFilePath(QStringLiteral("InitORVAT.cfg")); }
}  // namespace

TPrfDlg::TPrfDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("PrfDlg"));
    setWindowTitle(QStringLiteral("Configuration"));
    Label1 = new QLabel(QStringLiteral("Open a profile:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    ProfSnChkBox = new QCheckBox(QStringLiteral("serial number have to fit to the modul number"), this);
    ProfSnChkBox->setObjectName(QStringLiteral("ProfSnChkBox"));
    Button1 = new QPushButton(QStringLiteral("&Close"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(ProfSnChkBox);
    layout->addWidget(Button1, 0, Qt::AlignHCenter);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    FormCreate();
}

void TPrfDlg::FormCreate() { ProfSnChkBox->setChecked(profiles::ReadProfileOption(OptionFile())); }

void TPrfDlg::Button1Click() {
    QString error;
    // A failed write is reported but does not keep the dialog open: accept runs in either case,
    // and the check box retains its state for the running program.
    if (!profiles::WriteProfileOption(OptionFile(), ProfSnChkBox->isChecked(), &error)) {
        platform::MessageBox(QStringLiteral("%1 cannot be written: %2.\nThe option applies until the program ends.")
                                 .arg(QDir::toNativeSeparators(OptionFile()), error),
                             QStringLiteral("Hevoran"), platform::Buttons::Ok);
    }
    accept();
}
