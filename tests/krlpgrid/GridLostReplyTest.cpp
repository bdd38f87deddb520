// The channel grid when the module loses the reply to a read that a command writes from (the
// lost-reply sweep): nothing is written and the operator is told.
#include "GridFixture.h"

#include "support/LostReplySweep.h"

namespace {

TEST_F(GridTest, CommandsWriteNothingFromAReadTheModuleDidNotAnswer) {
    Bind("class=27,addr=5,channels=4,vnom=3000,inom=3000");
    const auto on = [this](int channel, std::function<void()> command, const char* text = nullptr) {
        return [this, channel, command, text] {
            if (text) typed = {QString::fromLatin1(text)};
            w->SetSelected(channel);
            command();
        };
    };
    const std::vector<LostReplyRow> rows = {
        {"channel on: control word", {0x40, 0x01, 1}, on(1, [this] { w->ChnOnClick(); })},
        {"channel off: control word", {0x40, 0x01, 1}, on(1, [this] { w->ChnOffClick(); })},
        {"kill: module control word", {0x10, 0x01}, on(1, [this] { w->ToolButton1Click(); })},
        {"adjustment: module control word", {0x10, 0x01}, on(1, [this] { w->ToolButton5Click(); })},
        {"clear the status (F10): module control word", {0x10, 0x01}, on(1, [this] { Press(Grid(), Qt::Key_F10); })},
        {"set voltage: channel's Vmax", {0x41, 0x06, 2}, on(2, [this] { w->VSetClick(); }, "10")},
        {"set current: channel's Imax", {0x41, 0x07, 2}, on(2, [this] { w->Currenttrip1Click(); }, "0.1")},
        {"voltage bound: channel's Vmax", {0x41, 0x06, 2}, on(2, [this] { w->Vbounds2Click(); }, "10")},
        {"current bound: channel's Imax", {0x41, 0x07, 2}, on(2, [this] { w->Ibounds2Click(); }, "0.1")},
        {"set current for all channels: channel 3's Imax", {0x41, 0x07, 3},
         on(0, [this] { w->ItripGeneral1Click(); }, "0.1")},
        {"set voltage for all channels: module Vmax", {0xF4}, on(0, [this] { w->Setvoltagegeneral1Click(); }, "10")},
        {"set voltage incremental: module Vnominal", {0xF4}, on(0, [this] { w->Setvoltageincremental1Click(); })},
        {"group status 1 written back (commissioning)", {0x22, 0x02}, on(0, [this] {
             platform::SetArguments({"hevoran", "wuf"});
             w->GroupStatusClick(1);
             platform::SetArguments({"hevoran"});
         })},
    };
    // The module answers before each command, as at the window's next refresh: a module let go with
    // Ignore is not asked about again until it answers.
    SweepLostReplies(sim, *this, 5, rows, [this] { Model()->ReadModuleStatus(); });
}

}  // namespace
