/*
 * Drives one programming or comparing run of a module and reports how it ended. A button picks the
 * mode and calls StartRun(), whose worker then calls RunUpdate(). That method copies the dialog's
 * state, loads the file, brings the module into its boot loader and sends the records through
 * TransferLine(). Its steps return an Ending, which decides on the restart command, and leave a
 * Failure, which decides on the final text. The device class must be known before the boot loader
 * is entered, because it changes how the status is read.
 */
#include "flash/Flashkpz.h"

#include "flash/FlashForm.h"
#include "flash/SRecord.h"
#include "models/CHVMod24f.h"
#include "platform/CommandLine.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

TKPZFlash* KPZFlash = nullptr;

namespace {

// How a run ends after its steps.
enum class Ending { Restart, End };

// S7, S8 and S9 are the end records of an S-record file. An empty file gives type 0 and so false;
// without an end record the run skips the post-flash command.
bool Terminated(const flash::HexFile& hex) {
    const char type = hex.records.empty() ? 0 : hex.records.back().type;
    return type == '7' || type == '8' || type == '9';
}

// Every matched echo in the order of transfer; a line end closes the line of the log.
class CompareLog {
public:
    // Truncate makes the log hold one run only. It is created after the boot loader is entered, so
    // a run that fails earlier leaves the previous log in place.
    explicit CompareLog(const QString& path) : file_(path) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        open_ = file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text);  // none: the run goes on
    }
    // The echo "00\r\n" is written as "00" and a line feed, which the Text flag turns into the
    // platform's line end. An echo without "\r\n" is appended as it is, so the chunks of a record
    // join into one line.
    void Write(const QByteArray& echo) {
        if (!open_) return;
        const qsizetype cr = echo.indexOf("\r\n");
        if (cr >= 0) {
            file_.write(echo.left(cr));
            file_.write("\n");
        } else {
            file_.write(echo);
        }
    }

private:
    QFile file_;
    bool open_ = false;
};

}  // namespace

// With a height of 160 the base class puts its close button at y = 160 - 40 = 120, the same row as
// the three buttons made here.
TKPZFlash::TKPZFlash(QWidget* parent)
    : flash::LineFlashDialog(parent, "KPZFlash", QStringLiteral("program flash of KPZ module"), 160) {
    auto button = [this](const char* name, const QString& text, int x) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(x, 120, 150, 28);
        return b;
    };
    Button1 = button("Button1", QStringLiteral("&flash"), 16);
    Button2 = button("Button2", QStringLiteral("&compare"), 176);
    Button3 = button("Button3", QStringLiteral("flash &and compare"), 336);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
}

QString TKPZFlash::CompareLogPath() {
    return QDir(platform::SettingsFilePath(QStringLiteral("Hex"))).filePath(QStringLiteral("S19comp.txt"));
}

// Showing the form again during a run must not reach the base method's reset of the file name and
// the progress bar.
void TKPZFlash::FormActivate() {
    if (Running()) return;
    flash::LineFlashDialog::FormActivate();
    Button1->setEnabled(true);
    Button1->setVisible(true);
}

void TKPZFlash::Button1Click() { StartRun(3, QThread::HighestPriority); }
void TKPZFlash::Button2Click() { StartRun(4, QThread::LowPriority); }
void TKPZFlash::Button3Click() { StartRun(5, QThread::LowPriority); }

// A run works on its own copy of the identifier, so clearing it here affects later runs only.
void TKPZFlash::CloseBtnClick() {
    moduleId_ = 0;
    reject();
}

// False makes done() return before it stops the worker or closes anything.
bool TKPZFlash::FormCloseQuery() { return !Running(); }

void TKPZFlash::RunUpdate(flash::LineFlashWorker& w) {
    uint16_t id = 0;
    uint8_t inBoot = 0;
    bool withRegistry = false;
    flash::LineRun run = w.MakeLineRun();
    // The dialog's fields are read once, inside Synchronize(), and the run then uses the copies.
    // When the call fails, nothing has been sent yet and the run simply ends.
    if (!w.Synchronize([&] {
            statusText_.clear();
            id = moduleId_;
            inBoot = inBootLoader_;
            withRegistry = registry_ != nullptr;
            run.yieldEachPoll = SysTecHardware();
        }))
        return;
    KpzBootLink link(id);
    flash::HexFile hex;
    // A run that ends without the module programmed (or compared): what the operator is told.
    enum class Failure { None, NotReady, LineLeftInBoot, LineRestarted };
    Failure failure = Failure::None;
    int failedLine = 0;
    uint16_t last = 0;
    flash::FileCheck loaded = flash::FileCheck::Ok;
    QString refusal;
    // Restart means the module is to be told to start its firmware; End means that the enter
    // command was never sent or that the module must stay where it is.
    auto steps = [&]() -> Ending {
        loaded = LoadFile(w, &hex, &refusal);
        if (loaded != flash::FileCheck::Ok) return Ending::End;
        w.SetProgressMax(static_cast<int>(hex.records.size()));
        const bool walk = !inBoot && withRegistry;
        if (walk) {
            // The other modules are told they are logged on; the module itself gives its class.
            ForEachEntry(w, 0, [&](TCANComunicator::ModList& e) {
                flash::AnswerClassicLogOn(e);
                if (!e.mod24f) return;
                if ((e.mod24f->GetModuleCanId() & 0xFFFE) == link.ModuleId()) {
                    // The class has to be set before the first status read: class 43 answers to a
                    // poll that ReadStatus() sends for no other class.
                    link.SetDeviceClass(e.mod24f->GetDeviceClass());
                    e.cursor = 1;
                } else {
                    e.mod24f->SetLogOn(1);
                }
            });
        } else if (platform::Argument(3).toUpper() == QLatin1String("Z29M4")) {
            // Without the walk over the module list the class can come from the command line only;
            // otherwise it stays 0 and no poll is sent.
            link.SetDeviceClass(43);
        }
        if (w.StopRequested()) return Ending::End;
        const bool class43 = link.GetDeviceClass() == 43;
        // A module already in its boot loader skips the enter command, except for class 43, which
        // gets it in either case.
        if (!inBoot || class43) {
            flash::KpzEnterRules rules;
            rules.pauseMs = class43 ? 1500 : 1000;
            if (!flash::EnterKpzBootLoader(link, rules, nullptr)) {
                failure = Failure::NotReady;
                return Ending::Restart;
            }
        }

        w.SetMessageColor(0);
        w.SetMessage(QStringLiteral("Ready?"));
        const uint16_t first = w.mode == 4 ? flash::KpzCompare : flash::KpzProgram;
        link.SendCommand(first);
        // The callback below refers to this local log while run outlives it, so no line may be
        // transferred with run after steps() has returned.
        CompareLog log(CompareLogPath());
        run.echoPolls = 501;
        run.firstPollPauseMs = 20;
        run.echoMatched = [&log](const QByteArray& echo) { log.Write(echo); };
        // After a failed attempt the other modules are kept logged on, but only if the list was
        // walked at the start. The classic answer is added after a status time-out alone.
        run.failureStep = [&](flash::LineFailure kind) {
            if (walk) AnswerOtherLogOns(w, link.ModuleId(), kind == flash::LineFailure::StatusTimeOut);
        };
        // Sends the command once and then the records in file order. A stop between records
        // returns false with failedLine still 0, which tells it apart from a line that failed.
        auto pass = [&](uint16_t command, const char* recordMessage) {
            link.SendCommand(command);
            run.recordMessage = QLatin1String(recordMessage);
            for (const flash::HexRecord& record : hex.records) {
                if (w.StopRequested()) return false;
                if (!flash::TransferLine(link, record.text + record.end, run, &last)) {
                    failedLine = record.line;
                    return false;
                }
            }
            return true;
        };
        // The second pass of mode 5 sends the same records again under the compare command, and
        // only after the first pass has succeeded.
        const bool passed = pass(first, w.mode == 4 ? "comparing" : "flashing") &&
                            (w.mode != 5 || pass(flash::KpzCompareAfterProgram, "comparing"));
        if (!passed) {
            // A line the module refused for its flash, address or version: it starts its firmware again.
            const bool restart = last == 0x93 || last == 0x94 || last == 0x97 || last == 0x98;
            // Example: status 0x93 gives LineRestarted and the restart command, while 0x92
            // (checksum) gives LineLeftInBoot and no command. A requested stop suppresses the
            // restart in both cases.
            if (failedLine > 0) failure = restart ? Failure::LineRestarted : Failure::LineLeftInBoot;
            return restart && !w.StopRequested() ? Ending::Restart : Ending::End;
        }
        if (Terminated(hex)) {
            if (w.mode == 4) {
                w.SetMessage(QStringLiteral("Veryfied!"));
                w.Pause(2000);
            } else {
                // Post-flash belongs to programming, so mode 4 leaves it out. It must precede the
                // restart command sent after steps(), and the pause of 10 seconds separates the
                // two unless a stop cuts it short.
                link.SendCommand(flash::KpzPostFlash);
                w.SetMessageColor(0);
                w.SetMessage(QStringLiteral("PostFlash!"));
                w.Pause(10000);
                w.SetMessageColor(255);
                w.SetMessage(QStringLiteral("Programmed!"));
                w.Pause(3000);
            }
        }
        return Ending::Restart;
    };
    // This also covers a module that never reported ready: it got the enter command and is told to
    // leave the boot loader again.
    if (steps() == Ending::Restart) {
        link.SendCommand(flash::KpzRestart);
        w.SetMessage(QStringLiteral("Restart of the HV module!"));
        w.Pause(2000);
    }
    if (loaded == flash::FileCheck::Refused) {
        // Refused before anything was sent: the reason stays in the status line, no success text.
        w.Synchronize([this, &refusal] { statusText_ = refusal; });
        return;
    }
    if (failure == Failure::None) {
        w.Synchronize([this] {
            statusText_ = QStringLiteral("Finished!");
            Message->setText(statusText_);
        });
        return;
    }
    // Never the text of a success: the operator learns that it failed and where the module is left.
    const QString name = ModuleName(w, id);
    QString text, details;
    switch (failure) {
    case Failure::NotReady:
        text = QStringLiteral("Failed! %1 did not report its boot loader ready; it was told to restart.").arg(name);
        details = QStringLiteral("The update of %1 failed: its boot loader did not report ready. The module was told "
                                 "to restart; it was not programmed.")
                      .arg(name);
        break;
    case Failure::LineLeftInBoot:
    case Failure::LineRestarted: {
        const bool left = failure == Failure::LineLeftInBoot;
        text = left ? QStringLiteral("Failed! %1 is left in its boot loader.").arg(name)
                    : QStringLiteral("Failed! %1 refused line %2; it was told to restart.").arg(name).arg(failedLine);
        // The last arg() call fills %3 to %5 in one pass, so a file path that happens to contain
        // "%4" is not taken for a placeholder.
        details = QStringLiteral("The update of %1 failed at line %2 of %3 after 21 attempts (%4). %5")
                      .arg(name)
                      .arg(failedLine)
                      .arg(hex.path, LineFailureReason(last),
                           left ? QStringLiteral("The module is left in its boot loader without complete firmware: "
                                                 "program it again.")
                                : QStringLiteral("The module was told to restart; its firmware may be incomplete: "
                                                 "program it again."));
        break;
    }
    case Failure::None:
        break;
    }
    // Stored before ShowFailure() opens its box, so GetStatusText() already gives the failure text
    // by then.
    w.Synchronize([this, &text] { statusText_ = text; });
    ShowFailure(w, text, details);
}
