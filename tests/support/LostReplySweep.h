// The lost-reply sweep: every command that writes what it read (a word it changes and writes back,
// a limit it checks against, an exponent, an index) is run while the simulated module loses the
// reply to that read, with "Communication error!" answered Ignore. Then nothing may reach the
// module and the operator must be told that it did not answer: a refusal of the value or any other
// box does not count. A new read-then-write is one row of its window's table.
#pragma once

#include "support/ScriptedOperator.h"
#include "support/SimulatedModules.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// The boxes that tell the operator that the module at an address did not answer a command's read
// and nothing was written: a window's names the module by its list name, a status dialog's names
// the word it showed.
inline bool SaysNotAnswered(const platform::MessageRequest& box, int address) {
    if (box.caption != QLatin1String("No answer")) return false;
    const QRegularExpression window(
        QStringLiteral("^[A-Z]+ %1 did not answer the read; nothing was written to it\\.$")
            .arg(address, 2, 10, QLatin1Char('0')));
    static const QRegularExpression dialog(
        QStringLiteral("^The module did not answer the read of the [a-z ]+ shown; nothing was written to it\\.$"));
    return window.match(box.text).hasMatch() || dialog.match(box.text).hasMatch();
}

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
        std::string seen;
        for (const platform::MessageRequest& b : op.boxes) {
            if (b.text == QLatin1String("Communication error!")) asked = true;
            else if (SaysNotAnswered(b, address)) told = true;
            seen += "\n  [" + b.caption.toStdString() + "] " + b.text.toStdString();
        }
        if (row.asks) {
            EXPECT_TRUE(asked) << "no \"Communication error!\"";
        }
        EXPECT_TRUE(told) << "the operator was not told that the module did not answer; boxes:" << seen;
        module.ClearDrops();
    }
}
