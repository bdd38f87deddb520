// The lost-reply sweep: every command that writes what it read (a word it changes and writes back,
// a limit it checks against, an exponent, an index) is run while the simulated module loses the
// reply to that read, with "Communication error!" answered Ignore. Then nothing may reach the
// module and the operator must be told. A new read-then-write is one row of its window's table.
#pragma once

#include "support/ScriptedOperator.h"
#include "support/SimulatedModules.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

struct LostReplyRow {
    std::string name;
    std::vector<uint8_t> lostReply;  // the read whose reply the module loses (its first bytes)
    std::function<void()> command;   // the command as the operator starts it
    bool asks = true;                // the read goes through "Communication error!" (not a one-attempt read)
};

inline void SweepLostReplies(SimulatedModules& sim, ScriptedOperator& op, int address,
                             const std::vector<LostReplyRow>& rows, const std::function<void()>& beforeEach = nullptr) {
    const uint16_t moduleId = static_cast<uint16_t>(0x200 | (address << 3));
    for (const LostReplyRow& row : rows) {
        SCOPED_TRACE(row.name);
        if (beforeEach) beforeEach();
        sim.ClearSent();
        op.ForgetBoxes();
        op.messageAnswer = platform::Answer::Ignore;
        hvsim::SimModule& module = sim.At(address);
        module.ClearDrops();
        module.DropReplyOnce(row.lostReply);
        row.command();
        EXPECT_EQ(module.DropsWaiting(), 0u) << "the command did not make the read";
        for (const SentFrame& f : sim.Writes())
            EXPECT_NE(f.id & 0x7F8, moduleId) << "written after the lost reply: " << f;
        bool asked = false, told = false;
        for (const platform::MessageRequest& b : op.boxes) {
            if (b.text == QLatin1String("Communication error!")) asked = true;
            else told = true;
        }
        if (row.asks) {
            EXPECT_TRUE(asked) << "no \"Communication error!\"";
        }
        EXPECT_TRUE(told) << "the operator was not told";
        module.ClearDrops();
    }
}
