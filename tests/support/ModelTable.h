// Table-driven model tests: the frame a call must send, and one row a call with the frame that
// must go out, the module's reply and what the model must then hold.
#pragma once

#include "support/RecordingDriver.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

inline SentFrame Read(uint16_t id, std::vector<uint8_t> data) { return SentFrame{Call::WriteRead, id, std::move(data), ""}; }
inline SentFrame Write(uint16_t id, std::vector<uint8_t> data) { return SentFrame{Call::Write, id, std::move(data), ""}; }

// One row of a table: what the caller does, the frame that must go out, the reply the module
// gives (empty: none scripted, a write) and what the model must then hold.
template <class Model>
struct Case {
    const char* what;
    std::function<void(Model&)> call;
    SentFrame sent;
    std::vector<uint8_t> reply;
    std::function<void(Model&)> check;
};

// Runs each row on a fresh model of module address 5 (identifier word 0x228) of the class.
template <class Model>
void RunTable(RecordingDriver& driver, uint8_t deviceClass, const std::vector<Case<Model>>& table,
              const std::function<void(Model&)>& setUp = nullptr) {
    for (const Case<Model>& row : table) {
        SCOPED_TRACE(row.what);
        Model m;
        m.SetModuleId(0x228);
        m.SetDeviceClass(deviceClass);
        if (setUp) setUp(m);
        driver.ClearSent();
        if (!row.reply.empty()) driver.Answer(row.reply);
        row.call(m);
        const std::vector<SentFrame> sent = driver.Sent();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.front(), row.sent);
        if (row.check) row.check(m);
    }
}
