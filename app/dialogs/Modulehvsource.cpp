/*
 * Shows the converter voltage, total current and synchronisation frequency of one module and sets
 * the frequency, after which an external calibration program is started. A one-second timer,
 * running from activation until the window is hidden, does the reading. The flag hold_ ties the
 * parts together: while it is set, the timer does not read the frequency into its field, so typing
 * is not overwritten; clearing it makes the next tick fetch the module's value again.
 */
#include "dialogs/Modulehvsource.h"

#include "dialogs/ServiceTarget.h"
#include "models/CHVMod24f.h"
#include "models/CommGuard.h"
#include "platform/Launcher.h"
#include "platform/OperatorDialogs.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"
#include "platform/VclTimer.h"
#include "dialogs/GroupBroadcast.h"

#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

THVSource* HVSource = nullptr;

namespace {

const QString kSettingFile = QStringLiteral("Calibration.cfg");
// Compared with the device type text the module reports; only a match fills the two measured
// fields and applies the firmware check.
const std::string kConverterType = "R71S7";
constexpr double kFirstFrequencyRelease = 5.3;  // "R71S7" firmware that has the frequency item

// Frequencies the converter takes, in kilohertz: 30 to below 400, and 0 and 1000.
bool AcceptedFrequency(double kHz) { return (kHz >= 30 && kHz < 400) || kHz == 0 || kHz == 1000; }

void Tell(const QString& text) {
    platform::MessageBox(platform::MessageRequest{text, QStringLiteral("HV Converter"), platform::Buttons::Ok,
                                                  platform::Icon::Warning, platform::Answer::Ok});
}

}  // namespace

THVSource::THVSource(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("HVSource"));
    setWindowTitle(QStringLiteral("HV Converter"));
    HvSourceTimer = new VclTimer(this, 1000, false);
    HvSourceTimer->setObjectName(QStringLiteral("HvSourceTimer"));
    HvSourceTimer->SetOnTimer([this] { OnHvSource(); });

    ConverterFrequency = new QLineEdit(this);
    ConverterFrequency->setObjectName(QStringLiteral("ConverterFrequency"));
    // The filter has to see Enter and Escape before the line edit and the dialog do.
    ConverterFrequency->installEventFilter(this);
    VmeasConverter = new QLineEdit(this);
    VmeasConverter->setObjectName(QStringLiteral("VmeasConverter"));
    VmeasConverter->setReadOnly(true);
    ImeasTotal = new QLineEdit(this);
    ImeasTotal->setObjectName(QStringLiteral("ImeasTotal"));
    ImeasTotal->setReadOnly(true);
    Button1 = service::MakeButton(this, QStringLiteral("&Apply"), "Button1", [this] { Button1Click(); });
    // textEdited is emitted for the operator's changes but not for setText, so the timer's own
    // updates do not set the flag here. It also catches changes made without a key, such as a
    // paste with the mouse.
    connect(ConverterFrequency, &QLineEdit::textEdited, this, [this] { hold_ = true; });

    auto* grid = new QGridLayout(this);
    const char* labels[][2] = {{"Converter-Synchron.-Frequency", "kHz"}, {"Vmeas-Converter", "V"}, {"Imeas-Total", "mA"}};
    QLineEdit* edits[] = {ConverterFrequency, VmeasConverter, ImeasTotal};
    for (int r = 0; r < 3; ++r) {
        grid->addWidget(new QLabel(QString::fromLatin1(labels[r][0]), this), r, 0);
        grid->addWidget(edits[r], r, 1);
        grid->addWidget(new QLabel(QString::fromLatin1(labels[r][1]), this), r, 2);
    }
    grid->addWidget(Button1, 0, 3);
}

// Returns an empty string when the file cannot be read, has no lines or starts with a blank line;
// Button1Click treats these cases alike. The file is read at each use, so a changed path counts
// without a restart.
QString THVSource::CalibrationProgram() {
    QByteArray bytes;
    if (!platform::ReadFile(platform::SettingsFilePath(kSettingFile), &bytes)) return QString();
    const QStringList lines = platform::Lines(bytes);
    return lines.isEmpty() ? QString() : lines.first().trimmed();
}

bool THVSource::event(QEvent* e) {
    const bool handled = QDialog::event(e);
    if (e->type() == QEvent::WindowActivate) FormActivate();
    return handled;
}

bool THVSource::eventFilter(QObject* watched, QEvent* e) {
    if (watched == ConverterFrequency && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        // Set for each key, cursor keys included, so the value stays put from the first touch.
        hold_ = true;
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Button1Click();
            return true;
        }
        // Escape drops the edit: the next tick reads the frequency from the module again. Passed
        // on, the key would reach QDialog, which closes on it.
        if (key == Qt::Key_Escape) {
            hold_ = false;
            return true;  // the window stays open
        }
    }
    return QDialog::eventFilter(watched, e);
}

// Stops the timer however the window gets hidden, not only through a close button.
void THVSource::hideEvent(QHideEvent* e) {
    FormClose();
    QDialog::hideEvent(e);
}

void THVSource::FormActivate() { HvSourceTimer->SetEnabled(true); }

void THVSource::FormClose() {
    HvSourceTimer->SetEnabled(false);
    // An edit left unfinished is forgotten, so the next opening starts with the module's own
    // frequency.
    hold_ = false;
}

void THVSource::OnHvSource() {
    if (BusRequestsHeld()) return;  // "Communication error!" is being asked
    CHVMod24f* m = module_.get();
    if (!m) return;
    const bool converter = m->ReadDeviceType() == kConverterType;
    if (converter) {
        VmeasConverter->setText(service::PatternText(m->ReadVmeasConverter().value, 1, 1));           // "##0.0"
        // The value is multiplied by 1000 for the mA field: 0.0125 is shown as 12.5 mA, with three
        // decimals.
        ImeasTotal->setText(service::PatternText(double(m->ReadImeasTotal().value) * 1000.0, 1, 3));  // "##0.000"
    }
    // Older converter firmware gets the notice at each tick, whatever hold_ says, and is not asked
    // for the frequency.
    if (converter && m->GetFirmwareRelease() < kFirstFrequencyRelease) {
        ConverterFrequency->setText(QStringLiteral("Not implemented!"));
    } else if (!hold_) {
        ConverterFrequency->setText(group0::DefaultText(static_cast<float>(double(m->ReadConverterFrequency().value) * 0.001)));
        // One read is enough: the flag keeps later ticks from asking again until Apply, Escape or
        // hiding the window clears it.
        hold_ = true;
    }
}

void THVSource::Button1Click() {
    CHVMod24f* m = module_.get();
    const std::optional<double> kHz = service::TypedNumber(ConverterFrequency->text());
    // A text that gives no number leaves hold_ as it is, so the typed text stays for correction. A
    // number outside the accepted range instead runs on to the end, and the next tick replaces it.
    if (!kHz) return;
    if (m && AcceptedFrequency(*kHz)) {
        // The field is in kHz, the module takes Hz: 62.5 becomes 62500. The program gets the same
        // value cut to a whole number, so 33.3333 kHz is passed as FRQ=33333.
        const float hertz = static_cast<float>(*kHz * 1000.0);
        m->SetConverterFrequency(hertz);
        const uint32_t bgn = m->ReadBgnNumber();
        const QString program = CalibrationProgram();
        const QString setting = platform::SettingsFilePath(kSettingFile);
        QString reason;
        // The frequency has already been sent at this point; a missing or failing program is only
        // reported and does not take it back.
        if (program.isEmpty()) {
            Tell(QStringLiteral("No calibration program is set: its path belongs on the first line of %1.").arg(setting));
        } else if (!platform::StartProgram(program,
                                           {QStringLiteral("BGN=%1").arg(bgn),
                                            QStringLiteral("FRQ=%1").arg(static_cast<long long>(hertz))},
                                           &reason)) {
            Tell(QStringLiteral("The calibration program %1 (%2) %3.").arg(program, setting, reason));
        }
    }
    // Lets the next tick show the frequency the module reports, which tells the operator what it
    // really took over.
    hold_ = false;
}
