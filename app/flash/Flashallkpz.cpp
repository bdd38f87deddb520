/*
 * Updates several modules in one run from a single firmware file, picked by matching the file name
 * against the firmware prefix or device type of the registered models. The button handler checks
 * the file, lists the matches, asks the operator and keeps the agreed models in confirmed_ before
 * it starts the worker. The worker copies that list, loads the file again and walks the registry:
 * boot loader entry, line transfer, post-flash waits, restart. A module that does not get ready is
 * passed over, while a line that finally fails ends the run; both end in one failure report.
 */
#include "flash/Flashallkpz.h"

#include "flash/FlashForm.h"
#include "flash/Flashkpz.h"
#include "flash/SRecord.h"
#include "forms/ProgramForms.h"
#include "models/CHVMod24f.h"

#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

TFlashAllKPZs* FlashAllKPZs = nullptr;

namespace flash {

bool FileNameNames(const QString& fileName, const std::string& prefix, const std::string& deviceType) {
    QString name = fileName.toUpper();
    // Points belong to words, so the extension has to go first: "R36.HEX" would otherwise be one
    // word, and the text "R36" would not match it.
    if (name.endsWith(QLatin1String(".HEX"))) name.chop(4);
    auto names = [&name](const std::string& text) {
        const QString t = QString::fromStdString(text).toUpper();
        if (t.isEmpty()) return false;
        // An underscore separates words, so a text that holds one can never equal a word and is
        // searched as a substring instead: "R36V4_2" is found in "R36V4_2.90".
        if (t.contains(QLatin1Char('_'))) return name.contains(t);
        // A word of the name: letters, digits and points ("2.90" is one word, a release).
        static const QRegularExpression separator(QStringLiteral("[^A-Z0-9.]"));
        // Whole words keep short texts from matching by chance: "36" is not found in "R36V4_2.01",
        // whose words are "R36V4" and "2.01".
        return name.split(separator, Qt::SkipEmptyParts).contains(t);
    };
    return names(prefix) || names(deviceType);
}

bool NeedsLongRestart(const std::string& prefix, double release) {
    // Most such releases have no exact binary form, and cutting off the product could turn 2.18
    // into 217. With rounding 2.49 gives 249 and needs no extra wait for either prefix, while 2.50
    // gives 250 and does.
    const long r = std::lround(release * 100);  // hundredths: 2.18 is 218
    if (prefix.find("R36V4") != std::string::npos) return r < 218 || r > 249;
    if (prefix.find("R36M4") != std::string::npos) return r < 204 || r > 249;
    return false;
}

}  // namespace flash

namespace {
// No KRLP model has this identifier word: every model is sent the log-on answer.
constexpr uint16_t EveryModule = 0xFFFF;
}  // namespace

TFlashAllKPZs::TFlashAllKPZs(QWidget* parent)
    : flash::LineFlashDialog(
          parent, "FlashAllKPZs",
          QStringLiteral("Program flash update for all KPZ modules of the same device class selected by the name of "
                         "firmware"),
          160) {
    Modul = flash::MakeLabel(this, "Modul", QString(), 240, 64, 200);
    Button1 = new QPushButton(QStringLiteral("&flash programming"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(16, 120, 160, 28);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
}

void TFlashAllKPZs::FormActivate() {
    // Activation during a run must not enable the button again or reset the dialog.
    if (Running()) return;
    flash::LineFlashDialog::FormActivate();
    Button1->setEnabled(true);
    Button1->setVisible(true);
}

bool TFlashAllKPZs::FormCloseQuery() {
    if (!Running()) return true;
    return platform::MessageBox(platform::MessageRequest{QStringLiteral("Do you really want to stop the update process???"),
                                                         QStringLiteral("Close the flash update window!"),
                                                         platform::Buttons::YesNo, platform::Icon::Question,
                                                         platform::Answer::No}) == platform::Answer::Yes;
}

// Adds the entry names to names in step with the returned models, so both have the same order. The
// caller passes an empty list, as nothing is cleared here. Entries without a KRLP model are passed
// over.
std::vector<CHVMod24f*> TFlashAllKPZs::MatchingModules(const QString& path, QStringList* names) {
    std::vector<CHVMod24f*> matched;
    if (!registry_) return matched;
    const QString fileName = QFileInfo(path).fileName();
    for (const auto& e : registry_->Entries()) {
        CHVMod24f* m = e->mod24f;
        if (!m) continue;
        // Two calls instead of one, so that ReadDeviceType is called only for a model whose prefix
        // did not match.
        if (flash::FileNameNames(fileName, m->GetFirmwarePrefix(), std::string()) ||
            flash::FileNameNames(fileName, std::string(), m->ReadDeviceType())) {
            matched.push_back(m);
            names->append(e->name);
        }
    }
    return matched;
}

void TFlashAllKPZs::Button1Click() {
    if (Running()) return;
    const QString path = fname->text();
    // Consent given for an earlier run must not carry over. The list stays empty on each path
    // without a Yes, and an empty list lets the worker program nothing.
    confirmed_.clear();
    // The file is checked before the operator is asked; one that cannot be opened ends the run at
    // once (its name turns red).
    flash::HexFile hex;
    QString error;
    const flash::FileCheck check = flash::CheckFirmwareFile(path, flash::BootProtocol::LineWise, &hex, &error);
    if (check == flash::FileCheck::Refused) {
        flash::ShowRefusedFile(Message, error);
        return;
    }
    if (check == flash::FileCheck::Ok) {
        QStringList names;
        const std::vector<CHVMod24f*> matched = MatchingModules(path, &names);
        const QString file = QFileInfo(path).fileName();
        const QString caption = QStringLiteral("Program flash update");
        if (matched.empty()) {
            platform::MessageBox(
                QStringLiteral("The name of the firmware file %1 names no registered module.").arg(file), caption);
            return;
        }
        // Both texts go into one arg call, which fills the places in a single pass, so a "%2"
        // inside a file name is not taken for a place.
        const QString question = QStringLiteral("The firmware file %1 will be programmed into these modules, one after "
                                                "the other:\n\n%2\n\nStart the update?")
                                     .arg(file, names.join(QLatin1Char('\n')));
        if (platform::MessageBox(platform::MessageRequest{question, caption, platform::Buttons::YesNo,
                                                          platform::Icon::Question, platform::Answer::No}) !=
            platform::Answer::Yes)
            return;
        confirmed_ = matched;
    }
    StartRun(3, QThread::HighestPriority);
}

void TFlashAllKPZs::RunFlashAll(flash::LineFlashWorker& w) {
    uint8_t inBoot = 0;
    std::vector<CHVMod24f*> take;
    flash::LineRun run = w.MakeLineRun();
    // The dialog's state is copied once on the GUI thread before the work starts. The inBoot flag
    // read here then holds for all modules of the run, not just for the first.
    if (!w.Synchronize([&] {
            inBoot = KPZFlash ? KPZFlash->GetInBootLoader() : 0;
            take = confirmed_;
            run.yieldEachPoll = SysTecHardware();
        }))
        return;
    flash::HexFile hex;
    bool refused = false;  // the file was refused before any module was touched
    // What became of each module the file names, for the report of a failed run.
    QStringList programmed, failedNames, failed;  // failed: each name with what went wrong
    QString leftInBoot;  // the module whose line failed: the run ended there
    bool fourK = false;  // of the whole run: set after a line, taken at the next 4 KiB boundary
    auto restart = [&](KpzBootLink& link) {
        link.SendCommand(flash::KpzRestart);
        w.SetMessage(QStringLiteral("Restart of the HV module!"));
        w.Pause(2000);
        w.Pause(5000);
        AnswerOtherLogOns(w, EveryModule, false);
    };
    // The work sits in a lambda so that each early return inside it still reaches the report
    // below.
    auto steps = [&] {
        const flash::FileCheck loaded = LoadFile(w, &hex);
        refused = loaded == flash::FileCheck::Refused;
        if (loaded != flash::FileCheck::Ok) return;
        const int total = static_cast<int>(hex.records.size());
        // The loop has no end condition of its own: the registry count is read anew at each step,
        // and an index past the end leaves entry null.
        for (int index = 0;; ++index) {
            if (w.StopRequested()) return;
            TCANComunicator::ModList* entry = nullptr;
            CHVMod24f* model = nullptr;
            QString name;
            if (!w.Synchronize([&] {
                    if (!registry_ || index >= registry_->Count()) return;
                    entry = registry_->Entry(index);
                    entry->cursor = 1;
                    model = entry->mod24f;
                    name = entry->name;
                }))
                return;
            if (!entry) return;  // after the last entry
            w.SetProgressMax(total);
            if (!model) continue;
            w.Synchronize([this] { registry_->RepaintModuleMap(); });
            // The agreed pointers are only compared, never followed; the model used comes from the
            // registry entry. A model registered after the question is therefore not updated, even
            // if the file name would match it.
            if (std::find(take.begin(), take.end(), model) == take.end()) continue;

            uint16_t id = 0;
            double release = 0;
            std::string prefix;
            if (!CallModels(w, [&] {
                    // The panel window shows the module being updated.
                    forms::Forms().ShowModule(ProgramWindow::KrlpPanel, model);
                    // Release and prefix are read now, before the module enters its boot loader.
                    // The wait after post-flash is later chosen from this earlier release, not
                    // from the one in the file.
                    model->ReadModuleInfo();
                    release = model->GetFirmwareRelease();
                    prefix = model->GetFirmwarePrefix();
                    // Clears the lowest bit, so 0x3125 becomes 0x3124. The result is even and can
                    // never equal EveryModule.
                    id = static_cast<uint16_t>(model->GetModuleCanId() & 0xFFFE);
                    if (KPZFlash) KPZFlash->SetModuleId(id);  // the map reads no status of it meanwhile
                }))
                return;
            w.SetMessage(name);
            KpzBootLink link(id);
            w.SetModuleText(name);
            w.SetMessage(QStringLiteral(" "));
            uint16_t ready = 0;
            // With inBoot set the handshake is left out and ready stays 0, so the message below
            // reads "Ready0".
            if (!inBoot) {
                flash::KpzEnterRules rules;
                rules.repeatOnAnnouncement = false;
                rules.pauseMs = 500;
                rules.resendAfterReads = 5;
                if (!flash::EnterKpzBootLoader(link, rules, &ready)) {
                    // No firmware line has gone to this module yet, so it is told to restart and
                    // the run goes on with the next one.
                    restart(link);
                    failedNames.append(name);
                    failed.append(QStringLiteral("%1 (its boot loader did not report ready; told to restart)").arg(name));
                    continue;
                }
            }
            w.SetMessageColor(0);
            w.SetMessage(QStringLiteral("Ready") + QString::number(ready, 16));
            // The mode is added to the command word; mode 3 programs, another mode only compares.
            link.SendCommand(static_cast<uint16_t>(flash::KpzEnter + w.mode));

            run.echoPolls = 201;
            run.recordMessage = w.mode == 3 ? QStringLiteral("programming") : QStringLiteral("comparing");
            // The callbacks hold id by reference, and id lives for one pass of the loop only. They
            // must be set again for each module before its first TransferLine.
            run.lineEchoed = [&](const QString& address) {
                // At a 4 KiB boundary the other modules are told again that they are logged on.
                if (fourK && flash::ParseNumberText(address) % 4096 == 0) {
                    fourK = false;
                    w.SetMessage(QStringLiteral("Time Out"));
                    AnswerOtherLogOns(w, id, false);
                } else {
                    fourK = true;
                }
            };
            run.failureStep = [&](flash::LineFailure failure) {
                // The others are answered right below, so after an echo time-out the next echoed
                // line only sets the flag again and does not answer once more.
                if (failure == flash::LineFailure::EchoTimeOut) fourK = false;
                AnswerOtherLogOns(w, id, false);
            };
            uint16_t last = 0;
            for (const flash::HexRecord& record : hex.records) {
                if (w.StopRequested()) return;
                // A line that fails 21 times ends the whole run; the module stays in its boot loader.
                if (!flash::TransferLine(link, record.text + record.end, run, &last)) {
                    // A transfer that fails while a stop is requested is not counted as a failure
                    // of the module.
                    if (w.StopRequested()) return;
                    leftInBoot = name;
                    failedNames.append(name);
                    failed.append(QStringLiteral("%1 (line %2 failed 21 times, %3; left in its boot loader)")
                                      .arg(name)
                                      .arg(record.line)
                                      .arg(LineFailureReason(last)));
                    return;
                }
            }
            if (w.mode == 3) {
                // The waits add up to about 10 s before "Programmed!", or 40 s for a slow restart,
                // with the other modules' log-ons answered after the first second. Only 3 s later
                // does the restart command follow.
                link.SendCommand(flash::KpzPostFlash);
                w.SetMessageColor(0);
                w.SetMessage(QStringLiteral("PostFlash!"));
                w.Pause(1000);
                AnswerOtherLogOns(w, EveryModule, false);
                w.Pause(9000);
                w.Pause(flash::NeedsLongRestart(prefix, release) ? 30000 : 1);
                w.SetMessageColor(255);
                w.SetMessage(QStringLiteral("Programmed!"));
                w.Pause(3000);
            } else {
                w.SetMessage(QStringLiteral("Veryfied!"));
                w.Pause(2000);
            }
            restart(link);
            programmed.append(name);
        }
    };
    steps();
    if (refused) return;  // its reason stays in the status line
    if (failed.isEmpty() || w.StopRequested()) {
        w.SetMessage(QStringLiteral("Finished!"));
        return;
    }
    // A failed run is never reported as a success: which modules were programmed, which failed and
    // which were never reached.
    QStringList notVisited;
    // Confirmed models still registered whose names are in neither list were never reached. If A,
    // B and C were agreed and a line fails at B, then C is listed here.
    w.Synchronize([&] {
        if (!registry_) return;
        for (const auto& e : registry_->Entries()) {
            if (!e->mod24f || std::find(take.begin(), take.end(), e->mod24f) == take.end()) continue;
            if (!programmed.contains(e->name) && !failedNames.contains(e->name)) notVisited.append(e->name);
        }
    });
    // A module left in its boot loader takes the short text, even if others did not get ready
    // before it; those appear in the details with their reasons.
    const QString text = leftInBoot.isEmpty()
                             ? QStringLiteral("Failed! Not programmed: %1.").arg(failedNames.join(QStringLiteral(", ")))
                             : QStringLiteral("Failed! %1 is left in its boot loader.").arg(leftInBoot);
    auto list = [](const QStringList& names) {
        return names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(", "));
    };
    const QString details = QStringLiteral("The update with %1 failed.\n\nProgrammed: %2\nFailed: %3\nNot visited: %4")
                                .arg(hex.path, list(programmed), list(failed), list(notVisited));
    ShowFailure(w, text, details);
}
