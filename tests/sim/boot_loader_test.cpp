// The simulated byte-wise boot loader from the module's side: entering it on demand, the log-ons it
// stops, and the answer it repeats for a resent character.
#include <gtest/gtest.h>

#include "boot_loader.h"
#include "MakeModule.h"
#include "module_factory.h"

using namespace hvsim;
using namespace std::chrono_literals;

namespace {


// Collects the answers in a fresh Output, so each returned list holds only what this one frame
// caused. Most identifiers here follow from addr=5: 0x200 | 5 << 3 gives 0x228, and the requests
// go to the next one, 0x229.
Output Send(SimModule& m, std::uint16_t id, std::initializer_list<std::uint8_t> bytes, TimePoint now) {
    Output out;
    m.HandleFrame(Frame::Make(id, bytes), now, out);
    return out;
}

TEST(SimBootLoader, EntersOnDemandAnswersIdentityAndStopsLoggingOn) {
    auto m = MakeModule("class=0,addr=5,ident=ABCDEFG");
    const TimePoint t0 = Clock::now();
    Output out;
    m->Start(t0, out);
    Output id = Send(*m, 0x229, {0xFC}, t0);
    ASSERT_EQ(id.size(), 1u);
    EXPECT_EQ(id[0], Frame::Make(0x228, {0xFC, 'A', 'B', 'C', 'D', 'E', 'F', 'G'}));

    out.clear();
    ASSERT_TRUE(m->EnterBootLoader(out));
    EXPECT_EQ(out, (Output{Frame::Make(0x228, {0xFC, 0x07})}));
    out.clear();
    // Time is passed in, so five seconds elapse here without any waiting.
    m->Tick(t0 + 5s, out);
    EXPECT_TRUE(out.empty());  // no log-on repeats in the boot loader
    EXPECT_EQ(Send(*m, 0x229, {0xFC, 0x01}, t0), (Output{Frame::Make(0x229, {0xFC, 0x01})}));
}

TEST(SimBootLoader, ResentLastCharacterIsAnsweredAgain) {
    auto m = MakeModule("class=6,addr=5,boot=1");
    const TimePoint t0 = Clock::now();
    Output out;
    m->Start(t0, out);
    // With boot=1, Start itself emits the frame that EnterBootLoader produced in the test above.
    ASSERT_EQ(out, (Output{Frame::Make(0x228, {0xFC, 0x07})}));
    EXPECT_EQ(Send(*m, 0x229, {0xFC, 'E'}, t0), (Output{Frame::Make(0x229, {0xFC, 3})}));
    EXPECT_TRUE(Send(*m, 0x229, {0xFC, 'P'}, t0).empty());
    // The sum 05 + AA + 55 is 0x104; its low byte 04 inverted gives FB.
    const std::string record = "S1050000AA55FB";  // 05 + 00 00 + AA 55: checksum FB
    Output last;
    // Each pass overwrites last, so only the answer to the final 'B' is compared below.
    for (char c : record) last = Send(*m, 0x229, {0xFC, static_cast<std::uint8_t>(c)}, t0);
    EXPECT_EQ(last, (Output{Frame::Make(0x229, {0xFC, 42})}));
    EXPECT_EQ(Send(*m, 0x229, {0xFC, 'B'}, t0), (Output{Frame::Make(0x229, {0xFC, 42})}));
    // The record appears once, which shows that the resent 'B' was answered but not stored a
    // second time.
    EXPECT_EQ(m->Boot()->Program(), record + "\n");
}

TEST(SimBootLoader, RefusesBadKeys) {
    std::string error;
    // Parse accepts this entry; the refusal comes from CreateModule, which returns null and names
    // the key in error.
    auto config = ModuleConfig::Parse("class=0,addr=5,bootfail=sometimes", &error);
    ASSERT_TRUE(config);
    EXPECT_EQ(CreateModule(*config, &error), nullptr);
    EXPECT_NE(error.find("bootfail"), std::string::npos);
}

}  // namespace
