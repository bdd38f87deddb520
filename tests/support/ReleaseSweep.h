// The release sweep of a control window: every command of its menus (the items its command tables
// and the frame put there), its tool buttons and its hotkeys (letters and digits, plain and with
// Ctrl, in hotkey mode) is run on a freshly bound module, again and again: while its first box,
// question or modal dialog is open, then while its second is (the first answered), and so on, the
// module is lost: once because the registry frees it, once because a module of another family
// logs on under its address, and once because a module of the same family logs on there again (a
// restart: the window follows it to a new model). The buttons of every service dialog a command
// shows are swept the same way (the dialog shown anew by its command each time). After the command
// nothing was sent to any module, neither to the old model nor to the new one, and the window's
// status line says what became of the module. Before each command the window's access codes are
// entered (when the sweep is given a code that opens them), so that the commands behind them run
// too. Boxes are answered so that the command goes on as far as it can: a number is typed,
// questions are answered Yes (Ignore for a communication error), modal dialogs are accepted.
#pragma once

#include "bus/Cancom.h"
#include "bus/ModelBinding.h"
#include "shell/MapInteraction.h"
#include "shell/Tavrhvm.h"
#include "support/QuietRegistryHost.h"
#include "support/RecordingDriver.h"
#include "support/ScriptedOperator.h"
#include "support/SimulatedModules.h"
#include "windows/ModuleControlWindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct SweptCommand {
    std::string name;
    std::function<void()> run;
};

// What the operator can reach of a window: menu items, tool buttons, hotkeys sent to `keyTarget`.
inline std::vector<SweptCommand> SweptCommandsOf(ModuleControlWindow& w, QWidget* keyTarget) {
    std::vector<SweptCommand> commands;
    for (QAction* a : w.findChildren<QAction*>()) {
        if (a->isSeparator() || a->menu() || a->objectName().startsWith(QLatin1String("qt_"))) continue;
        const QString name = a->objectName().isEmpty() ? a->text() : a->objectName();
        commands.push_back({"item " + name.toStdString(), [a] {
                                a->setEnabled(true);
                                a->trigger();
                            }});
    }
    for (QToolButton* b : w.findChildren<QToolButton*>()) {
        if (b->objectName().isEmpty() || b->objectName().startsWith(QLatin1String("qt_"))) continue;
        commands.push_back({"button " + b->objectName().toStdString(), [b] {
                                b->setEnabled(true);
                                b->click();
                            }});
    }
    std::vector<int> keys;
    for (int k = Qt::Key_A; k <= Qt::Key_Z; ++k) keys.push_back(k);
    for (int k = Qt::Key_0; k <= Qt::Key_9; ++k) keys.push_back(k);
    for (int k : keys)
        for (bool ctrl : {false, true}) {
            const std::string name = std::string(ctrl ? "key Ctrl+" : "key ") + static_cast<char>(k);
            commands.push_back({name, [&w, keyTarget, k, ctrl] {
                                    if (!w.HotkeysOn()) w.ToggleHotkeys();
                                    const Qt::KeyboardModifiers mods = ctrl ? Qt::ControlModifier : Qt::NoModifier;
                                    if (ctrl) {
                                        QKeyEvent down(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
                                        QApplication::sendEvent(keyTarget, &down);
                                    }
                                    QKeyEvent press(QEvent::KeyPress, k, mods, QString(QChar(k)));
                                    QApplication::sendEvent(keyTarget, &press);
                                    QKeyEvent release(QEvent::KeyRelease, k, mods, QString(QChar(k)));
                                    QApplication::sendEvent(keyTarget, &release);
                                    if (ctrl) {
                                        QKeyEvent up(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
                                        QApplication::sendEvent(keyTarget, &up);
                                    }
                                }});
        }
    return commands;
}

// How a module is lost while a box is open.
enum class Loss { Released, OtherFamilyLoggedOn, SameFamilyLoggedOn };

// How far a sweep got: the commands of the window and the buttons of the dialogs they showed that
// opened at least one box (each was swept).
struct SweepReach {
    int commands = 0;
    int buttons = 0;
};

// The buttons and items of a service dialog the operator can press.
inline std::vector<SweptCommand> SweptButtonsOf(QWidget& dialog) {
    std::vector<SweptCommand> commands;
    const std::string owner = dialog.objectName().toStdString() + " ";
    for (QAbstractButton* b : dialog.findChildren<QAbstractButton*>()) {
        if (b->objectName().startsWith(QLatin1String("qt_")) || !b->isVisibleTo(&dialog)) continue;
        const QString name = b->objectName().isEmpty() ? b->text() : b->objectName();
        commands.push_back({owner + "button " + name.toStdString(), [b] {
                                if (b->isEnabled()) b->click();
                            }});
    }
    for (QAction* a : dialog.findChildren<QAction*>()) {
        if (a->isSeparator() || a->menu() || a->objectName().startsWith(QLatin1String("qt_"))) continue;
        commands.push_back({owner + "item " + a->objectName().toStdString(), [a] {
                                if (a->isEnabled()) a->trigger();
                            }});
    }
    return commands;
}

// The sweep over one window. `bind` makes a model of the window's family, binds it to the window
// and returns it (the sweep owns it); `prepare`, when given, runs after each binding. With an
// `accessCode`, the sweep types it into the window's password box before each command.
template <class Model>
class ReleaseSweep {
public:
    ReleaseSweep(ModuleControlWindow& w, QWidget* keyTarget, ScriptedOperator& op, RecordingDriver& driver,
                 SimulatedModules& sim, std::function<std::unique_ptr<Model>()> bind,
                 std::function<void()> prepare = {}, QString accessCode = {})
        : w_(w), keyTarget_(keyTarget), op_(op), driver_(driver), sim_(sim), bind_(std::move(bind)),
          prepare_(std::move(prepare)), accessCode_(std::move(accessCode)) {}

    // Every command of the window; then every button of each dialog a command showed (the dialog
    // opened anew by its command each time).
    SweepReach Run() {
        auto savedOpener = ModuleControlWindow::DocumentOpener();
        ModuleControlWindow::DocumentOpener() = [](const QString&) { return true; };
        op_.answerFor = [](const platform::MessageRequest& r) {
            switch (r.buttons) {
            case platform::Buttons::YesNo:
            case platform::Buttons::YesNoCancel: return platform::Answer::Yes;
            case platform::Buttons::AbortRetryIgnore: return platform::Answer::Ignore;
            default: return platform::Answer::Ok;
            }
        };
        op_.onModal = [](QDialog*) { return int(QDialog::Accepted); };
        SweepReach reach;
        for (const SweptCommand& c : SweptCommandsOf(w_, keyTarget_)) {
            std::vector<QWidget*> shown;
            if (EveryBox(c, nullptr, &shown) > 0) ++reach.commands;
            for (QWidget* dialog : shown)
                for (const SweptCommand& b : SweptButtonsOf(*dialog)) {
                    if (EveryBox(c, &b, nullptr) > 0) ++reach.buttons;
                }
        }
        op_.onModal = nullptr;
        op_.answerFor = nullptr;
        op_.typed.clear();
        ModuleControlWindow::DocumentOpener() = savedOpener;
        return reach;
    }

private:
    // The module lost at the first box of a command, then at its second (the first answered), and
    // so on, every way. Returns the number of runs in which the module was lost.
    int EveryBox(const SweptCommand& command, const SweptCommand* button, std::vector<QWidget*>* shown) {
        int lost = 0;
        for (int box = 1; box <= kMostBoxes; ++box) {
            bool reached = false;  // the command opened this many boxes
            for (Loss loss : {Loss::Released, Loss::OtherFamilyLoggedOn, Loss::SameFamilyLoggedOn})
                if (Once(command, button, loss, box, box == 1 && loss == Loss::Released ? shown : nullptr)) {
                    reached = true;
                    ++lost;
                }
            if (!reached) break;
        }
        return lost;
    }

    // The password box of the window answered with the access code.
    void EnterAccessCode() {
        if (accessCode_.isEmpty()) return;
        for (QToolButton* b : w_.findChildren<QToolButton*>())
            if (b->toolTip() == QLatin1String("Enter a password")) {
                op_.typed = {accessCode_};
                b->click();
                return;
            }
        ADD_FAILURE() << w_.objectName().toStdString() << " has no password box";
    }

    // A module of the same family logs on again at `address`: the sweep's registry takes it (its
    // own requests go out before the caller forgets what was sent) and shows the new model to the
    // windows under its list name. Null when the registry refused it.
    TCANComunicator::ModList* LogOnAgain(int address, uint8_t deviceClass) {
        registry_ = std::make_unique<TCANComunicator>(&host_);
        savedRegistry_ = HVMainForm->Registry;
        HVMainForm->Registry = registry_.get();
        driver_.QueueReceived(static_cast<uint16_t>(0x200 | (address << 3)), {0xD8, 0x01, deviceClass});
        for (int i = 0; i < 4 && registry_->Count() == 0; ++i) registry_->ProcessLogOns();
        return registry_->Count() == 1 ? registry_->Entry(0) : nullptr;
    }
    // The registry let go of again: its model is unbound everywhere and freed, without a log-off.
    void ForgetLogOnAgain() {
        if (!registry_) return;
        while (registry_->Count() > 0) registry_->RemoveEntry(registry_->Entry(0), false);
        HVMainForm->Registry = savedRegistry_;
        registry_.reset();
    }

    // Binds a fresh model and runs `command`; with `button`, presses it in the dialog the command
    // showed. The module is lost at box `lossAt` of the last step. True when the module was lost.
    bool Once(const SweptCommand& command, const SweptCommand* button, Loss loss, int lossAt,
              std::vector<QWidget*>* shown) {
        std::unique_ptr<Model> model = bind_();
        const int address = (model->GetModuleCanId() >> 3) & 0x3F;
        const uint8_t deviceClass = model->GetDeviceClass();
        if (prepare_) prepare_();
        EnterAccessCode();
        if (!w_.HotkeysOn()) w_.ToggleHotkeys();
        w_.StatusLabel1->clear();
        op_.typed.assign(8, QStringLiteral("1"));
        bool lost = false;
        int boxes = 0;
        auto lose = [&] {
            if (++boxes != lossAt || lost || !model) return;
            lost = true;
            TCANComunicator::ModList* again = nullptr;
            if (loss == Loss::SameFamilyLoggedOn) {
                again = LogOnAgain(address, deviceClass);
                if (!again) ADD_FAILURE() << "the module's log-on was refused";
            }
            sim_.ClearSent();
            if (loss == Loss::OtherFamilyLoggedOn)
                mapui::FollowLoggedOnModule(
                    ModuleReplacement{model.get(), nullptr, QStringLiteral("FJU %1").arg(address, 2, 10, QLatin1Char('0'))});
            if (again) mapui::FollowLoggedOnModule(ModuleReplacement{model.get(), again->Model(), again->name});
            UnbindModelEverywhere(model.get());
            model.reset();
        };
        std::vector<QWidget*> before;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible()) before.push_back(top);
        if (button) {
            command.run();
            op_.typed.assign(8, QStringLiteral("1"));
        }
        sim_.ClearSent();
        op_.ForgetBoxes();
        op_.onAnyBox = lose;
        (button ? button->run : command.run)();
        op_.onAnyBox = nullptr;
        const char* how = loss == Loss::Released              ? " (released"
                          : loss == Loss::OtherFamilyLoggedOn ? " (another family logged on"
                                                              : " (the same family logged on again";
        const std::string name = command.name + (button ? ", " + button->name : std::string()) + how + " at box " +
                                 std::to_string(lossAt) + ")";
        if (lost) {
            EXPECT_TRUE(sim_.Writes().empty()) << name << ": sent after the module went away";
            const QString status = w_.StatusLabel1->text();
            if (loss == Loss::SameFamilyLoggedOn) {
                EXPECT_TRUE(status.contains(QLatin1String("logged on again")))
                    << name << ": the status line says \"" << status.toStdString() << "\"";
                EXPECT_TRUE(w_.HasModule()) << name << ": the window did not follow the module";
            } else {
                EXPECT_TRUE(status.contains(QLatin1String("went away")))
                    << name << ": the status line says \"" << status.toStdString() << "\"";
                EXPECT_FALSE(w_.HasModule()) << name;
            }
            ForgetLogOnAgain();
        } else {
            UnbindModelEverywhere(model.get());
        }
        // What the command left open is closed before the next one.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top == &w_ || !top->isVisible()) continue;
            if (shown && !lost && qobject_cast<QDialog*>(top) &&
                std::find(before.begin(), before.end(), top) == before.end())
                shown->push_back(top);
            top->hide();
        }
        return lost;
    }

    static constexpr int kMostBoxes = 4;
    ModuleControlWindow& w_;
    QWidget* keyTarget_;
    ScriptedOperator& op_;
    RecordingDriver& driver_;
    SimulatedModules& sim_;
    std::function<std::unique_ptr<Model>()> bind_;
    std::function<void()> prepare_;
    QString accessCode_;
    QuietRegistryHost host_;  // of the sweep's own registry, which takes a module that logs on again
    std::unique_ptr<TCANComunicator> registry_;
    TCANComunicator* savedRegistry_ = nullptr;
};
