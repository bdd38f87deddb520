// Common ground of the channel grid tests: a settings folder of their own, scripted operator boxes
// and modal dialogs, the program's KRLP surroundings (the grid reached as the program reaches it),
// and the real channel grid window against simulated KRLP modules answering through the recording
// driver on a clock the test moves.
#pragma once

#include "bus/CInit.h"
#include "bus/Cancom.h"
#include "dialogs/Groupstatmask.h"
#include "family_krlp.h"
#include "flash/Flashkpz.h"
#include "models/CHVMod24f.h"
#include "models/KeptMessages.h"
#include "models/RequestLoop.h"
#include "platform/AccessCodes.h"
#include "platform/Clock.h"
#include "platform/CommandLine.h"
#include "platform/OperatorDialogs.h"
#include "platform/ProgramExit.h"
#include "platform/VclTimer.h"
#include "shell/Surroundings.h"
#include "support/MainWindowStandIn.h"
#include "support/ProgramFormsInstalled.h"
#include "support/RecordingDriver.h"
#include "support/ScriptedOperator.h"
#include "support/SimulatedModules.h"
#include "windows/Bounds.h"
#include "windows/Krlp_hv_channels.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct GridEnvironment : WithMainWindowStandIn<FormModelEnvironment> {
    uint16_t CanLine() override { return 0; }
    bool LiveInsertionOn() override { return false; }
    std::vector<VclTimer*> ServiceDialogTimers() override { return {}; }
    std::vector<VclTimer*> StatusDialogTimers() override { return {}; }
};

// A key as the operator presses it on a widget (down, then up); keypad keys carry their modifier.
inline void Press(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = QString()) {
    QKeyEvent down(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &down);
    QKeyEvent up(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(w, &up);
}
inline void KeyDown(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = QString()) {
    QKeyEvent down(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &down);
}
inline void KeyUp(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent up(QEvent::KeyRelease, key, mods);
    QApplication::sendEvent(w, &up);
}

inline SentFrame W(uint16_t id, std::vector<uint8_t> data) { return SentFrame{Call::Write, id, std::move(data), ""}; }

// Big-endian bytes of a float as the KRLP protocol sends it.
inline std::vector<uint8_t> FloatBytes(float f) {
    uint32_t u = 0;
    std::memcpy(&u, &f, 4);
    return {static_cast<uint8_t>(u >> 24), static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 8),
            static_cast<uint8_t>(u)};
}
inline std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class GridTest : public ::testing::Test, public ScriptedOperator {
protected:
    void SetUp() override {
        ASSERT_TRUE(config.isValid());
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        platform::ReloadAccessCodes();
        platform::SetArguments({"hevoran"});
        models::SetModelEnvironment(&env);
        SetKrlpSurroundings(&krlp);
        previousInit = Init;
        Init = &classes;
        models::SetRetryPause([] {});
        platform::SetWaitHook([](int) {});
        ClearKeptMessages();
        InsertionMode = 0;
        TKrlpChannels::StaircaseFalling() = false;
        TKrlpChannels::ClearRippleAverages();
        InstallOperator();
        platform::SetExitHook([](int) {});
        if (!GroupStatusMask) GroupStatusMask = new TGroupStatusMask;
        if (!BoundForm) BoundForm = new TBoundForm;
        kpz = std::make_unique<TKPZFlash>();
        KPZFlash = kpz.get();
        w = std::make_unique<TKrlpChannels>();
        KrlpChannels = w.get();
    }
    void TearDown() override {
        KrlpChannels = nullptr;
        w.reset();
        KPZFlash = nullptr;
        kpz.reset();
        models_.clear();
        RemoveOperator();
        platform::ClearExitHook();
        platform::SetWaitHook({});
        models::SetRetryPause(nullptr);
        SetKrlpSurroundings(nullptr);
        models::SetModelEnvironment(nullptr);
        Init = previousInit;
        platform::SetArguments({"hevoran"});
        qunsetenv("XDG_CONFIG_HOME");
    }

    // A simulated module ("class=27,addr=5,...") and its model, bound to the grid and activated.
    hvsim::KrlpModule& Bind(const std::string& spec) {
        hvsim::SimModule& s = sim.Add(spec);
        auto m = std::make_unique<CHVMod24f>();
        m->SetModuleId(static_cast<uint16_t>((s.Address() << 3) | 0x200));
        m->SetDeviceClass(static_cast<uint8_t>(s.DeviceClass()));
        w->SetModule(m.get());
        models_.push_back(std::move(m));
        w->FormActivate();
        return dynamic_cast<hvsim::KrlpModule&>(s);
    }
    // Types `code` into the window's password box.
    void Password(const QString& code) {
        typed.push_back(code);
        w->ToolButton10Click();
    }
    CHVMod24f* Model() const { return w->GetModule(); }
    uint16_t Id() const { return static_cast<uint16_t>(Model()->GetModuleCanId()); }
    // One refresh cycle of all channels.
    void Cycle() {
        const int n = Model()->GetModuleInfo().channels;
        for (int i = 0; i < std::max(n, 1); ++i) w->TimerHVChRefresh->Fire();
    }
    // Writes since the last Clear.
    std::vector<SentFrame> Writes() { return sim.Writes(); }
    void Clear() {
        sim.ClearSent();
        ForgetBoxes();
        modals.clear();
    }
    bool Refused() const {
        return InputRefused();
    }
    int Beeps() const {
        int n = 0;
        for (const auto& r : platform::Recorded())
            if (r.kind == platform::Record::Beep) ++n;
        return n;
    }
    // Selects a cell of the grid as the operator's click does.
    void SelectCell(int column, int row) { w->ChnStrGrid->setCurrentIndex(w->Cells()->index(row, column)); }
    QWidget* Grid() const { return w->ChnStrGrid; }
    // Resolution class `cls` (a device class) shows voltages in kV and currents in µA.
    void KiloVoltsMicroAmperes(int cls) {
        const std::string text = "[voltage]\nclass " + std::to_string(cls) + " digits 6 kV\n[current]\nclass " +
                                 std::to_string(cls) + " digits 6 \xB5" "A\n[end]\n";
        classes.ReadResolutionText(QByteArray::fromStdString(text));
    }

    QTemporaryDir config;
    CInit classes{QStringLiteral("/nonexistent/res.cfg")};
    CInit* previousInit = nullptr;
    GridEnvironment env;
    ProgramKrlpSurroundings krlp;
    ProgramFormsInstalled programForms_;  // the firmware update holds the registry busy through it
    RecordingDriver driver;
    SimulatedModules sim{driver};
    std::unique_ptr<TKPZFlash> kpz;
    std::unique_ptr<TKrlpChannels> w;
    std::vector<std::unique_ptr<CHVMod24f>> models_;
};
