// Common ground of the service dialog tests: the recording driver answered by a small module
// model of this file (one word per request), KRLP surroundings whose windows the test binds,
// scripted operator boxes and counted waits.
#pragma once

#include "dialogs/WordCheckList.h"
#include "models/CHVMod24f.h"
#include "models/KrlpSurroundings.h"
#include "models/RequestLoop.h"
#include "platform/Clock.h"
#include "platform/OperatorDialogs.h"
#include "platform/ProgramExit.h"
#include "support/KrlpDialogSurroundings.h"
#include "support/ModelTable.h"
#include "support/ProgramFormsInstalled.h"
#include "support/RecordingDriver.h"

#include <QListWidget>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using Surroundings = KrlpDialogSurroundings;

class ServiceDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetKrlpSurroundings(&env);
        models::SetModelEnvironment(&env);
        models::SetRetryPause([] {});
        platform::SetWaitHook([this](int ms) { waits.push_back(ms); });
        platform::Script script;
        script.onMessage = [this](const platform::MessageRequest& r) {
            boxes.push_back(r);
            return answer;
        };
        platform::InstallScript(script);
        platform::SetExitHook([](int) {});
    }
    void TearDown() override {
        platform::RemoveScript();
        platform::ClearExitHook();
        platform::SetWaitHook(nullptr);
        models::SetRetryPause(nullptr);
        models::SetModelEnvironment(nullptr);
        SetKrlpSurroundings(nullptr);
    }

    // A KRLP model of module address 5 (identifier word 0x228) bound to a window.
    CHVMod24f* Bind(ProgramWindow w, uint8_t deviceClass) {
        auto m = std::make_unique<CHVMod24f>();
        m->SetModuleId(5 << 3);
        m->SetDeviceClass(deviceClass);
        env.windows[static_cast<int>(w)] = m.get();
        models_.push_back(std::move(m));
        return models_.back().get();
    }

    // Checked items of a list, by index.
    static std::vector<int> CheckedItems(const QListWidget* list) {
        std::vector<int> on;
        for (int i = 0; i < list->count(); ++i)
            if (dialogs::ItemOn(list, i)) on.push_back(i);
        return on;
    }
    static void Check(QListWidget* list, std::initializer_list<int> items) {
        for (int i = 0; i < list->count(); ++i) shell::SetChecked(list, i, false);
        for (int i : items) shell::SetChecked(list, i, true);
    }

    RecordingDriver driver;
    Surroundings env;
    ProgramFormsInstalled programForms_;  // the status dialogs end the grid's ripple measurement through it
    std::vector<platform::MessageRequest> boxes;
    platform::Answer answer = platform::Answer::Ignore;
    std::vector<int> waits;

private:
    std::vector<std::unique_ptr<CHVMod24f>> models_;
};

// A KRLP module behind the recording driver: channel words [40 item ch] and module words
// [10 item] answer from the tables, the identity [E0] gives the channel count.
struct KrlpWords {
    std::map<std::pair<int, int>, uint16_t> channel;  // (item, channel) -> word
    std::map<int, uint16_t> module;                   // item -> word
    uint8_t channels = 16;

    void Serve(RecordingDriver& driver) {
        driver.SetResponder([this](const SentFrame& f) -> std::optional<ScriptedReply> {
            const std::vector<uint8_t>& d = f.data;
            if (d.size() == 3 && d[0] == 0x40) {
                const uint16_t w = channel[{d[1], d[2]}];
                return ScriptedReply{{0x40, d[1], d[2], uint8_t(w >> 8), uint8_t(w)}};
            }
            if (d.size() == 2 && d[0] == 0x10) {
                const uint16_t w = module[d[1]];
                return ScriptedReply{{0x10, d[1], uint8_t(w >> 8), uint8_t(w)}};
            }
            if (d.size() == 2 && d[0] == 0x12) return ScriptedReply{{0x12, d[1], 0, 0, 0, 1}};
            if (d.size() == 1 && d[0] == 0xE0) return ScriptedReply{{0xE0, 0, 0, 1, 0x03, 0x07, channels}};
            return std::nullopt;
        });
    }
};

constexpr uint16_t kModule = 0x228;  // identifier word of module address 5, line 0
