// Common ground of the service-dialog tests: the control windows whose modules the dialogs take,
// KRLP windows played by the surroundings, modules answered from a table of replies through the
// recording driver, scripted operator boxes and waits that only get counted.
#pragma once

#include "dialogs/Confighvm.h"
#include "dialogs/Hwcvlimit.h"
#include "dialogs/Modtemp.h"
#include "dialogs/Supply.h"
#include "models/CHVMod16Std.h"
#include "models/CHVMod244SHP.h"
#include "models/CHVMod24SHP.h"
#include "models/CHVMod24f.h"
#include "models/CHVMod8Std.h"
#include "models/CHVModIOStd.h"
#include "models/CommGuard.h"
#include "models/CopyReversed.h"
#include "models/KrlpSurroundings.h"
#include "models/ModelEnvironment.h"
#include "models/RequestLoop.h"
#include "platform/Clock.h"
#include "platform/CommandLine.h"
#include "platform/OperatorDialogs.h"
#include "platform/ProgramExit.h"
#include "platform/VclTimer.h"
#include "support/ModelTable.h"
#include "support/RecordingDriver.h"
#include "windows/Hvviset16ch.h"
#include "windows/Hvviset8ch.h"
#include "windows/Hvviset8chf.h"
#include "windows/Hvvset16ch.h"
#include "windows/Hvvset8ch.h"
#include "windows/Hvvset8chm.h"
#include "support/MainWindowStandIn.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// The KRLP windows: their bound models and refresh timers (by ProgramWindow).
struct SvcaKrlp : KrlpSurroundings {
    // The table and the timers below share one index, the numeric value of ProgramWindow. The
    // entries are bare pointers owned by whoever holds the result of SvcaTest::Krlp, and nothing
    // here empties an entry when its module goes away.
    CHVMod24f* modules[kProgramWindowCount] = {};
    VclTimer timers[kProgramWindowCount];
    bool service = false;
    CHVMod24f* WindowModule(ProgramWindow w) override { return modules[static_cast<int>(w)]; }
    bool ServiceSwitch() override { return service; }
    std::vector<CHVMod24f*> RegisteredModules() override { return {}; }
    bool RegistryBusy() override { return false; }
};

// Holds a reference to the KRLP surroundings so that both sides hand out the same refresh timers.
// The surroundings must therefore outlive this object.
struct SvcaEnvironment : WithMainWindowStandIn<models::ModelEnvironment> {
    explicit SvcaEnvironment(SvcaKrlp& krlp) : krlp_(krlp) { statusTimer.SetEnabled(false); }
    uint16_t CanLine() override { return 0; }
    bool LiveInsertionOn() override { return false; }
    std::vector<VclTimer*> ServiceDialogTimers() override {
        // Reads the three dialogs through their global pointers, so it can be called only while
        // SetUp's assignments stand. TearDown sets these pointers back to null.
        return {Config->Timer1, HWLim->Timer1, Supplies->SupplyTimer};
    }
    std::vector<VclTimer*> StatusDialogTimers() override { return {}; }
    // The KRLP windows' refresh timers are the KRLP surroundings' stand-ins.
    VclTimer* WindowRefreshTimer(ProgramWindow w) override { return &krlp_.timers[static_cast<int>(w)]; }

private:
    SvcaKrlp& krlp_;
};

// Module address 5 on line 0: identifier word 0x228; requests on 0x229 (bank A) and 0x22B (bank B).
inline constexpr uint16_t kWord = 0x228;
// Both request identifiers derive from kWord: bit 0 marks the request and bit 1 selects bank B, so
// 0x228 | 1 = 0x229 and 0x228 | 3 = 0x22B.
inline constexpr uint16_t kReadA = 0x229;
inline constexpr uint16_t kReadB = 0x22B;
inline constexpr uint16_t kService = 0x004;

// The header comes in by value, so the four wire bytes are appended to a copy and the caller's
// vector stays as it was. A one-byte header gives a five-byte record.
inline std::vector<uint8_t> WithFloat(std::vector<uint8_t> header, float value) {
    uint8_t b[4];
    FloatToWire(b, value);
    header.insert(header.end(), b, b + 4);
    return header;
}

class SvcaTest : public ::testing::Test {
protected:
    // Environment, surroundings, script and hooks are installed before the first window is built,
    // so constructors already find them. The control windows come next and the dialogs last;
    // TearDown takes all of this down in roughly the reverse order.
    void SetUp() override {
        // A failure here leaves SetUp at once. GoogleTest then skips the test body but still runs
        // TearDown, which copes because resetting an empty unique_ptr does nothing.
        ASSERT_TRUE(config.isValid());
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        platform::SetArguments({"hevoran"});
        models::SetModelEnvironment(&env);
        // An empty pause lets retries follow each other without delay.
        models::SetRetryPause([] {});
        SetKrlpSurroundings(&krlp);
        platform::Script script;
        // The answer is read from messageAnswer at the moment a box appears, so a test can change
        // it between two steps. Each request is kept in boxes in the order of appearance.
        script.onMessage = [this](const platform::MessageRequest& r) {
            boxes.push_back(r);
            return messageAnswer;
        };
        platform::InstallScript(script);
        platform::SetExitHook([](int) {});
        platform::SetWaitHook([this](int ms) { waits.push_back(ms); });
        driver.SetResponder([this](const SentFrame& f) -> std::optional<ScriptedReply> {
            // Searches from the newest rule to the oldest, so a test can change a reply midway by
            // adding another rule for the same request. An empty prefix matches every frame on its
            // identifier.
            for (auto it = rules.rbegin(); it != rules.rend(); ++it) {
                // The length check has to come before the comparison: std::equal reads as many
                // bytes from the frame as the prefix has, which would run past the end of a
                // shorter frame.
                if (it->id != f.id || f.data.size() < it->prefix.size()) continue;
                if (!std::equal(it->prefix.begin(), it->prefix.end(), f.data.begin())) continue;
                return ScriptedReply{it->reply, "12:00:00.000"};
            }
            return std::nullopt;
        });
        // Each window is held twice: the unique_ptr owns it and the global pointer merely lends it
        // to the program code. The same pattern holds for the dialogs below.
        w16 = std::make_unique<THV831xxx>();
        HV831xxx = w16.get();
        w8 = std::make_unique<THV832xxx>();
        HV832xxx = w8.get();
        w8m = std::make_unique<THV832xx3>();
        HV832xx3 = w8m.get();
        wvi = std::make_unique<THV833xxx>();
        HV833xxx = wvi.get();
        wmulti = std::make_unique<THV834xxx>();
        HV834xxx = wmulti.get();
        wio = std::make_unique<THV815xxx>();
        HV815xxx = wio.get();
        supplies = std::make_unique<TSupplies>();
        Supplies = supplies.get();
        config_ = std::make_unique<TConfig>();
        Config = config_.get();
        hwlim = std::make_unique<THWLim>();
        HWLim = hwlim.get();
        temp = std::make_unique<TTempForm>();
        TempForm = temp.get();
    }
    // Global pointers are cleared before the objects behind them are destroyed, so code that runs
    // during destruction meets null and not a dangling pointer. Dialogs go before the control
    // windows, and the hooks and the environment stay in place until both are gone.
    void TearDown() override {
        TempForm = nullptr;
        HWLim = nullptr;
        Config = nullptr;
        Supplies = nullptr;
        temp.reset();
        hwlim.reset();
        config_.reset();
        supplies.reset();
        HV815xxx = nullptr;
        HV834xxx = nullptr;
        HV833xxx = nullptr;
        HV832xx3 = nullptr;
        HV832xxx = nullptr;
        HV831xxx = nullptr;
        wio.reset();
        wmulti.reset();
        wvi.reset();
        w8m.reset();
        w8.reset();
        w16.reset();
        platform::SetWaitHook(nullptr);
        platform::RemoveScript();
        platform::ClearExitHook();
        SetKrlpSurroundings(nullptr);
        models::SetRetryPause(nullptr);
        models::SetModelEnvironment(nullptr);
        platform::SetArguments({"hevoran"});
        qunsetenv("XDG_CONFIG_HOME");
    }

    // The module answers a request on identifier id whose data begin with prefix (later rules win).
    void On(uint16_t id, std::vector<uint8_t> prefix, std::vector<uint8_t> reply) {
        rules.push_back({id, std::move(prefix), std::move(reply)});
    }
    // Identity with firmware major.minor (minor as two decimal digits) and nominal values.
    void Identity(uint16_t id, int major, int minor) {
        // The minor number is packed as two decimal digits: 37 becomes (3 << 4) | 7 = 0x37. It has
        // to lie between 0 and 99, while the major number goes out as a plain byte.
        On(id, {0xE0}, {0xE0, 0x12, 0x34, 0x56, uint8_t(major), uint8_t(((minor / 10) << 4) | (minor % 10)), 0x16});
    }
    // Nominal record: d1 x 10^d2 volts, d3 x 10^(d4 - 247) nanoamperes.
    void Nominal(uint16_t id, uint8_t first, uint8_t d1, uint8_t d2, uint8_t d3, uint8_t d4) {
        // The request byte is repeated as the first byte of the reply. With d1 = 3, d2 = 3, d3 =
        // 1, d4 = 253 the record stands for 3 x 10^3 = 3000 V and 1 x 10^6 nA = 1 mA.
        On(id, {first}, {first, d1, d2, d3, d4});
    }

    // Builds a module that no window or dialog knows yet; the caller owns it and has to hand it
    // on. The identifier keeps bit 0x200, which kWord already contains, so it stays 0x228.
    template <class Model>
    std::unique_ptr<Model> Classic(uint8_t deviceClass) {
        auto m = std::make_unique<Model>();
        m->SetModuleId(kWord | 0x200);
        m->SetDeviceClass(deviceClass);
        return m;
    }
    // Counterpart of Classic for KRLP modules: the mask drops bit 0x200, which turns 0x228 into
    // 0x028. The window table and three dialogs receive the bare pointer while the caller owns the
    // module, so the result must be kept for as long as they may use it.
    std::unique_ptr<CHVMod24f> Krlp(uint8_t deviceClass, ProgramWindow w) {
        auto m = std::make_unique<CHVMod24f>();
        m->SetModuleId(kWord & 0x1FF);
        m->SetDeviceClass(deviceClass);
        krlp.modules[static_cast<int>(w)] = m.get();
        // The window opens the dialogs on its module.
        supplies->SetModule(m.get(), w);
        // The configuration dialog also receives the window's refresh timer, the same object that
        // SvcaEnvironment::WindowRefreshTimer returns for this window.
        config_->SetModule(m.get(), w, &krlp.timers[static_cast<int>(w)]);
        hwlim->SetModule(m.get(), w);
        return m;
    }

    std::vector<SentFrame> Requests() const { return driver.Sent(Call::WriteRead); }
    std::vector<SentFrame> Writes() const { return driver.Sent(Call::Write); }
    // Compares the whole text of every box recorded so far; captions and order play no part.
    bool BoxWith(const QString& text) const {
        for (const auto& b : boxes)
            if (b.text == text) return true;
        return false;
    }

    struct Rule {
        uint16_t id;
        std::vector<uint8_t> prefix;
        std::vector<uint8_t> reply;
    };
    QTemporaryDir config;
    SvcaKrlp krlp;
    // Declared after krlp, so it is destroyed first and its reference stays valid for its whole
    // life.
    SvcaEnvironment env{krlp};
    RecordingDriver driver;
    std::vector<Rule> rules;
    std::vector<platform::MessageRequest> boxes;
    std::vector<int> waits;
    platform::Answer messageAnswer = platform::Answer::Ok;
    std::unique_ptr<THV831xxx> w16;
    std::unique_ptr<THV832xxx> w8;
    std::unique_ptr<THV832xx3> w8m;
    std::unique_ptr<THV833xxx> wvi;
    std::unique_ptr<THV834xxx> wmulti;
    std::unique_ptr<THV815xxx> wio;
    std::unique_ptr<TSupplies> supplies;
    std::unique_ptr<TConfig> config_;
    std::unique_ptr<THWLim> hwlim;
    std::unique_ptr<TTempForm> temp;
};
