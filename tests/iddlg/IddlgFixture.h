// Common ground of the dialog tests: the recording driver table with a responder (the address
// service answers from a list, log-on requests of classic modules get their status and identity),
// a model environment with its own CAN line, a registry filled by real log-ons, scripted operator
// boxes and recorded waits.
#pragma once

#include "support/RecordingDriver.h"

#include "bus/Cancom.h"
#include "models/CHVModIOStd.h"
#include "models/KeptMessages.h"
#include "models/ModelEnvironment.h"
#include "models/RequestLoop.h"
#include "platform/Clock.h"
#include "platform/OperatorDialogs.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Lets dialogs run without a bus or an operator: SetUp replaces waits, pauses and message boxes
// and gives the driver a responder, and what the code under test does gathers in the driver's
// record, waits and messages. SetLine comes before Registry and before the first frame, because
// the line number is part of the identifiers. The models ask env for it and the registry asks
// host, so both must hold the same value. Registry logs modules on through received frames, then
// empties the records. TearDown frees the registry before it removes the hooks.
struct LineEnvironment : models::ModelEnvironment {
    uint16_t line = 0;
    uint16_t CanLine() override { return line; }
};

// Stands in for the main window with fixed answers: the status timer runs, the bus is OK and
// requests to switch timers do nothing. Only the line varies.
struct TestHost : RegistryHost {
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

// A key pressed on a widget, as the operator would.
inline void PressKey(QWidget* widget, int key) {
    // sendEvent calls the handlers directly and does not take the event over, so the event can
    // live on the stack and its effects are complete when PressKey returns.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
}

inline SentFrame Written(uint16_t id, std::vector<uint8_t> data) { return SentFrame{Call::Write, id, std::move(data), ""}; }
inline SentFrame RemoteRequest(uint16_t id) { return SentFrame{Call::WriteReadRTR, id, {}, ""}; }
inline SentFrame Requested(uint16_t id, std::vector<uint8_t> data) { return SentFrame{Call::WriteRead, id, std::move(data), ""}; }

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearKeptMessages();
        InsertionMode = 0;
        models::SetModelEnvironment(&env);
        // Empty pauses let repeated requests follow each other at once, without real time passing.
        models::SetRetryPause([] {});
        models::SetServiceRepeatPause([] {});
        platform::SetWaitHook([this](int ms) { waits.push_back(ms); });
        platform::Script script;
        script.onMessage = [this](const platform::MessageRequest& r) {
            messages.push_back(r);
            return platform::Answer::Ignore;  // a communication error is ignored at once
        };
        platform::InstallScript(script);
        platform::ClearRecorded();
        // Returning nullopt means that this responder has no answer for the frame.
        driver.SetResponder([this](const SentFrame& f) -> std::optional<ScriptedReply> {
            if (f.call == Call::WriteReadRTR) {
                // The mask drops the line bits, so 0x1004 and 0x2004 both count as the address
                // service 4. An empty list leaves the request unanswered.
                if ((f.id & 0x7FF) != 4 || addressReplies.empty()) return std::nullopt;
                std::optional<ScriptedReply> r;
                // A negative entry uses up its turn without a reply: with {5, -1} the first read
                // gets address 5 and the second gets nothing.
                if (addressReplies.front() >= 0)
                    r = ScriptedReply{{0xC0, static_cast<uint8_t>(addressReplies.front())}};
                addressReplies.pop_front();
                return r;
            }
            // The checks below read data[0], so a frame without data must leave here.
            if (f.data.empty()) return std::nullopt;
            if (f.data[0] == 0xC0) return ScriptedReply{{0xC0, 0x25}};
            if (f.data[0] == 0xE0) return ScriptedReply{{0xE0, 0, 0, 1, 0x02, 0x05}};
            // The type text is sent as bytes behind the echoed 0x12 0x03. With an empty deviceType
            // the request stays unanswered.
            if (f.data.size() >= 2 && f.data[0] == 0x12 && f.data[1] == 0x03 && !deviceType.empty()) {
                std::vector<uint8_t> reply{0x12, 0x03};
                reply.insert(reply.end(), deviceType.begin(), deviceType.end());
                return ScriptedReply{reply};
            }
            return std::nullopt;
        });
    }
    void TearDown() override {
        // The registry goes while its environment is still installed. The wait and message hooks
        // capture this fixture, so they must be removed before it is destroyed.
        registry.reset();
        platform::RemoveScript();
        platform::SetWaitHook({});
        models::SetRetryPause(nullptr);
        models::SetServiceRepeatPause(nullptr);
        models::SetModelEnvironment(nullptr);
    }

    void SetLine(uint16_t line) {
        env.line = line;
        host.line = line;
    }
    uint16_t ServiceId() const { return static_cast<uint16_t>((env.line << 12) | 4); }

    // A registry with one module per (address, device class), logged on as at a real scan.
    TCANComunicator& Registry(std::initializer_list<std::pair<int, uint8_t>> modules) {
        // A second call frees the registry of the first, so pointers into the earlier one must not
        // be used afterwards.
        registry = std::make_unique<TCANComunicator>(&host);
        for (const auto& [address, deviceClass] : modules) {
            driver.QueueReceived(static_cast<uint16_t>((env.line << 12) | 0x200 | (address << 3)),
                                 {0xD8, 0x25, deviceClass});
            // Runs the log-on until nothing is left to process, but for ten rounds at most, so one
            // that does not settle cannot keep the loop going.
            for (int i = 0; i < 10 && registry->ProcessLogOns(); ++i) {
            }
        }
        // Removes the traces of the log-on, so tests compare only what they cause themselves.
        driver.ClearSent();
        waits.clear();
        messages.clear();
        platform::ClearRecorded();
        return *registry;
    }
    // Keeps the order of the entries, which the tests compare too. Registry must have been called
    // first, since the pointer is not checked.
    std::vector<QString> Names() const {
        std::vector<QString> out;
        for (const auto& e : registry->Entries()) out.push_back(e->name);
        return out;
    }
    // Counts since the last ClearRecorded, not since the start of the test.
    int Beeps() const {
        int n = 0;
        for (const auto& r : platform::Recorded())
            if (r.kind == platform::Record::Beep) ++n;
        return n;
    }

    RecordingDriver driver;
    LineEnvironment env;
    TestHost host;
    // Declared after host, whose address it receives, so it is destroyed before host.
    std::unique_ptr<TCANComunicator> registry;
    std::deque<int> addressReplies;  // answers to the address service in turn (-1: none)
    std::string deviceType;          // KRLP device type text the modules report ("": none)
    std::vector<int> waits;
    std::vector<platform::MessageRequest> messages;
};
