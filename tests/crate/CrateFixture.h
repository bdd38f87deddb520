// Common ground of the crate tests: the recording driver table answering as a set of crates (and,
// on module identifiers, as classic modules at log-on), a model environment with its own CAN line,
// scripted operator boxes and recorded waits.
#pragma once

#include "support/RecordingDriver.h"

#include "bus/Cancom.h"
#include "crate/Crate.h"
#include "models/KeptMessages.h"
#include "models/ModelEnvironment.h"
#include "models/RequestLoop.h"
#include "platform/Clock.h"
#include "platform/OperatorDialogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// Lets crate code run without hardware: frames sent through the recording driver reach Respond,
// which answers from the crates list as it stands at that moment. SetUp installs the environment,
// the hooks and the operator script, and TearDown takes them out again. The line number is held by
// both env and host, so tests change it through SetLine, which keeps the two equal. A test fills
// crates and typed before it acts, then compares the driver's record with frames built by Wr, Rd
// and Rtr and looks at waits, messages and inputs.
struct CrateLineEnvironment : models::ModelEnvironment {
    uint16_t line = 0;
    uint16_t CanLine() override { return line; }
};

// Answers the registry's questions with fixed values, so the line is the only thing a test can
// vary here.
struct CrateTestHost : RegistryHost {
    uint16_t line = 0;
    void SwitchReadStatTimerOn() override {}
    void SetLogOnTimerEnabled(bool) override {}
    bool GesStatTimerRunning() const override { return true; }
    bool StatusReadFlag() const override { return true; }
    QString BusStatusText() const override { return QStringLiteral("OK"); }
    void CloseMainWindow() override {}
    uint16_t CanLine() const override { return line; }
    bool FastCommunication() const override { return false; }
    bool ServiceSwitch() const override { return false; }
    uint16_t KpzFlashModuleId() const override { return 0; }
    void ShowModuleMap(std::vector<MapLabel>) override {}
};

// One crate as the fake line plays it.
struct FakeCrate {
    uint8_t address = 1;
    uint16_t adc = 0x5E0;
    uint16_t emcy = 0x0E0;
    uint16_t sub = 0x1E0;  // requests go to this identifier
    bool on = true;
    uint8_t block = 0;  // index k: modules from address 8k
    uint16_t vcc24 = 2048, vcc5 = 2048, vbat = 1024;
    int16_t tbp = 31, tps = 35, t3 = 28;
    bool fanBP = false, fanPS = false;
    uint16_t status = 0;
    uint8_t major = 3, minor = 0x05;
    // A silent crate is skipped by the scan and by CrateAt, so no request to it gets an answer. A
    // short scanLength differs: that crate does answer, with a cut frame.
    bool silent = false;
    uint8_t scanLength = 8;  // data length of its scan answer
};

inline SentFrame Wr(uint16_t id, std::vector<uint8_t> data) { return SentFrame{Call::Write, id, std::move(data), ""}; }
inline SentFrame Rd(uint16_t id, std::vector<uint8_t> data) { return SentFrame{Call::WriteRead, id, std::move(data), ""}; }
inline SentFrame Rtr(uint16_t id) { return SentFrame{Call::WriteReadRTR, id, {}, ""}; }

// Each identifier takes two bytes: the bits above the low nibble first, then the low nibble moved
// to the upper half. 0x1E1 becomes 0x1E, 0x10.
inline std::vector<uint8_t> ScanAnswer(const FakeCrate& c) {
    std::vector<uint8_t> answer = {c.address,
                                   static_cast<uint8_t>(c.adc >> 4), static_cast<uint8_t>((c.adc << 4) & 0xFF),
                                   static_cast<uint8_t>(c.emcy >> 4), static_cast<uint8_t>((c.emcy << 4) & 0xFF),
                                   static_cast<uint8_t>(c.sub >> 4), static_cast<uint8_t>((c.sub << 4) & 0xFF), 0};
    // Cuts the answer or pads it with zeros: 7 drops the last byte, 9 would add one.
    answer.resize(c.scanLength);
    return answer;
}

class CrateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Kept messages outlive a single test, so they are cleared before and after each one.
        ClearKeptMessages();
        InsertionMode = 0;
        models::SetModelEnvironment(&env);
        // An empty pause lets repeated requests run through without delay.
        models::SetRetryPause([] {});
        // The hook only notes the milliseconds and returns at once, so tests can check the waits
        // without spending them.
        platform::SetWaitHook([this](int ms) { waits.push_back(ms); });
        platform::Script script;
        script.onMessage = [this](const platform::MessageRequest& r) {
            messages.push_back(r);
            return platform::Answer::Ignore;
        };
        script.onInput = [this](const platform::InputRequest& r) -> std::optional<QString> {
            inputs.push_back(r);
            // An exhausted queue acts like a cancelled box, the same as a queued nullopt.
            if (typed.empty()) return std::nullopt;
            std::optional<QString> t = typed.front();
            typed.pop_front();
            return t;
        };
        platform::InstallScript(script);
        platform::ClearRecorded();
        driver.SetResponder([this](const SentFrame& f) { return Respond(f); });
    }
    void TearDown() override {
        // The registry goes first, while the host it points to, the environment and the hooks are
        // still in place.
        registry.reset();
        platform::RemoveScript();
        // The wait hook captures this fixture and must not outlive it.
        platform::SetWaitHook({});
        models::SetRetryPause(nullptr);
        models::SetModelEnvironment(nullptr);
        ClearKeptMessages();
    }

    void SetLine(uint16_t line) {
        env.line = line;
        host.line = line;
    }
    uint16_t Line() const { return static_cast<uint16_t>(env.line << 12); }

    // Ignores the line bits of the identifier. The pointer leads into the vector and holds only
    // until crates is changed.
    FakeCrate* CrateAt(uint16_t id) {
        for (FakeCrate& c : crates)
            if (c.sub == (id & 0x7FF) && !c.silent) return &c;
        return nullptr;
    }

    std::optional<ScriptedReply> Respond(const SentFrame& f) {
        const uint16_t id = f.id & 0x7FF;
        if (f.call == Call::WriteReadRTR) {
            if (id != TCrate::kScanId) return std::nullopt;
            // One remote request can be answered by several crates. The first one that is not
            // silent gives the direct answer, the others are queued as received frames on 0x7E7.
            // If all are silent, first stays empty and the request goes unanswered.
            std::optional<ScriptedReply> first;
            for (const FakeCrate& c : crates) {
                if (c.silent) continue;
                if (!first)
                    first = ScriptedReply{ScanAnswer(c)};
                else
                    driver.QueueReceived(static_cast<uint16_t>(Line() | 0x7E7), ScanAnswer(c));
            }
            return first;
        }
        if (f.data.empty()) return std::nullopt;
        // This test comes before the crate lookup, so a fake crate answers value requests only if
        // its sub lacks bit 0x200. 0x1E0 does, while 0x200 and 0x7E0 end here.
        if (id & 0x200) {  // a module at log-on
            if (f.data[0] == 0xC0) return ScriptedReply{{0xC0, 0x25}};
            if (f.data[0] == 0xE0) return ScriptedReply{{0xE0, 0, 0, 1, 0x02, 0x05}};
            return std::nullopt;
        }
        FakeCrate* c = CrateAt(id);
        // Only one-byte requests are reads; a frame with further data is a write and gets no
        // answer.
        if (!c || f.data.size() != 1) return std::nullopt;
        // The answer repeats the request code, then gives the value high byte first: 2048 becomes
        // 0x08, 0x00.
        auto word = [&](uint16_t v) { return ScriptedReply{{f.data[0], static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}}; };
        // The value goes through uint16_t before the shift, so -5 is split as 0xFFFB into 0xFF and
        // 0xFB.
        auto temp = [&](int16_t v, bool fan) {
            return ScriptedReply{{f.data[0], static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8), static_cast<uint8_t>(v),
                                  static_cast<uint8_t>(fan ? 1 : 0)}};
        };
        switch (f.data[0]) {
        case 0xA0: return word(c->vcc24);
        case 0xA1: return word(c->vcc5);
        case 0xA2: return word(c->vbat);
        case 0xA3: return temp(c->tbp, c->fanBP);
        case 0xA4: return temp(c->tps, c->fanPS);
        case 0xA5: return temp(c->t3, false);
        // There is no fan here, but the fourth byte is still sent, since it belongs to the
        // temperature answer.
        case 0xA7: return word(c->status);
        // The power state is inverted on the line, 0 meaning on. The block index goes into the
        // upper nibble: block 1 is sent as 0x10.
        case 0xC1: return ScriptedReply{{0xC1, static_cast<uint8_t>(c->on ? 0 : 1), static_cast<uint8_t>(c->block << 4)}};
        case 0xC6: return ScriptedReply{{0xC6, 0x12, 0x34, 0x56, c->major, c->minor}};
        default: return std::nullopt;
        }
    }

    // A registry with one module per (address, device class), logged on as at a real scan.
    TCANComunicator& Registry(std::initializer_list<std::pair<int, uint8_t>> modules) {
        registry = std::make_unique<TCANComunicator>(&host);
        for (const auto& [address, deviceClass] : modules) {
            driver.QueueReceived(static_cast<uint16_t>(Line() | 0x200 | (address << 3)), {0xD8, 0x25, deviceClass});
            // Works off this log-on before the next is queued. The limit of ten passes ends the
            // loop even if ProcessLogOns keeps returning true.
            for (int i = 0; i < 10 && registry->ProcessLogOns(); ++i) {
            }
        }
        // Drops what the log-ons left behind, so a test sees only the frames, waits and boxes of
        // its own steps.
        driver.ClearSent();
        waits.clear();
        messages.clear();
        platform::ClearRecorded();
        return *registry;
    }
    // Sorted, so a comparison does not depend on the registry's order. Registry must have been
    // called before.
    std::vector<int> Addresses() const {
        std::vector<int> out;
        for (const auto& e : registry->Entries()) out.push_back(e->Address());
        std::sort(out.begin(), out.end());
        return out;
    }
    int Beeps() const {
        int n = 0;
        for (const auto& r : platform::Recorded())
            if (r.kind == platform::Record::Beep) ++n;
        return n;
    }

    RecordingDriver driver;
    CrateLineEnvironment env;
    CrateTestHost host;
    std::unique_ptr<TCANComunicator> registry;
    std::vector<FakeCrate> crates;
    std::vector<int> waits;
    std::vector<platform::MessageRequest> messages;
    std::vector<platform::InputRequest> inputs;
    std::deque<std::optional<QString>> typed;  // answers of the input boxes in turn (nullopt: cancelled)
};
