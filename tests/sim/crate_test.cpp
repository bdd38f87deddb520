// The simulated crate controller: no log-on, the scan answer, register reads and writes, alarms,
// DBT and NMT.
#include <gtest/gtest.h>

#include "family_crate.h"
#include "module_factory.h"

using namespace hvsim;

namespace {

// A fixed instant instead of Clock::now() keeps the times the same in every run.
const TimePoint t0 = TimePoint(std::chrono::hours(1));

// Returns null after recording a failure, because EXPECT does not stop the test; callers therefore
// assert on the result before using it.
std::unique_ptr<SimModule> Crate(const std::string& spec) {
    std::string error;
    auto config = ModuleConfig::Parse(spec, &error);
    EXPECT_TRUE(config) << error;
    if (!config) return nullptr;
    auto m = CreateModule(*config, &error);
    EXPECT_TRUE(m) << error;
    return m;
}

// Sets only the identifier and the type. The type matters because 0x7E8 is also used with ordinary
// data frames, for DBT in the next test.
Frame Remote(std::uint16_t id) {
    Frame f;
    f.id = id;
    f.type = 1;
    return f;
}

TEST(SimCrate, AnswersTheScanAndItsRegistersWithoutLoggingOn) {
    auto m = Crate("class=crate,addr=2,sub=0x1e0,adc=0x5e0,emcy=0xe0,block=3,tbp=-4,fanbp=1,serial=0x123456,fw=3.05");
    ASSERT_TRUE(m);
    Output out;
    m->Start(t0, out);
    m->Tick(t0 + std::chrono::seconds(2), out);
    EXPECT_TRUE(out.empty());

    m->HandleFrame(Remote(0x7E8), t0, out);
    ASSERT_EQ(out.size(), 1u);
    // After the address 02, the identifiers follow as 16-bit values shifted left by four, high
    // byte first: adc 0x5E0 gives 5E 00, emcy 0xE0 gives 0E 00 and sub 0x1E0 gives 1E 00.
    EXPECT_EQ(out[0], Frame::Make(0x7E7, {0x02, 0x5E, 0x00, 0x0E, 0x00, 0x1E, 0x00, 0x00}));

    const std::vector<std::pair<std::uint8_t, Frame>> reads = {
        {0xA0, Frame::Make(0x1E0, {0xA0, 0x08, 0x00})},
        {0xA2, Frame::Make(0x1E0, {0xA2, 0x04, 0x00})},
        {0xA3, Frame::Make(0x1E0, {0xA3, 0xFF, 0xFC, 0x01})},
        {0xC1, Frame::Make(0x1E0, {0xC1, 0x00, 0x30})},
        {0xC6, Frame::Make(0x1E0, {0xC6, 0x12, 0x34, 0x56, 0x03, 0x05})},
    };
    for (const auto& [reg, answer] : reads) {
        out.clear();
        m->HandleFrame(Frame::Make(0x1E0, {reg}), t0, out);
        ASSERT_EQ(out.size(), 1u) << int(reg);
        EXPECT_EQ(out[0], answer);
    }
    out.clear();
    m->HandleFrame(Frame::Make(0x1E0, {0xA0, 0x00}), t0, out);  // a read with data
    m->HandleFrame(Frame::Make(0x1E2, {0xA0}), t0, out);        // another identifier
    EXPECT_TRUE(out.empty());
}

TEST(SimCrate, WritesAlarmsAndIdentifierServices) {
    auto m = Crate("class=crate,addr=1,sub=0x100,emcy=0x80");
    ASSERT_TRUE(m);
    // A borrowed pointer for looking at the controller's state; m stays the owner.
    auto* crate = dynamic_cast<CrateController*>(m.get());
    ASSERT_NE(crate, nullptr);
    Output out;
    m->Start(t0, out);

    m->HandleFrame(Frame::Make(0x100, {0x41, 0x01, 0x01}), t0, out);
    EXPECT_FALSE(crate->PowerOn());
    m->HandleFrame(Frame::Make(0x100, {0x43, 50}), t0, out);
    EXPECT_EQ(crate->BitRate(), 50);
    m->HandleFrame(Frame::Make(0x100, {0x42, 0x04}), t0, out);
    EXPECT_EQ(crate->LastResetMask(), 0x04);

    crate->SendAlarm(7, out);
    // out has not been cleared since Start, so a size of one also proves that the three writes
    // above gave no answer.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], Frame::Make(0x080, {0x07}));
    // Alarm 7 sets bit 7 of the status word, 1 << 7 = 0x80; the write below carries that same mask
    // and clears it.
    EXPECT_EQ(crate->StatusWord(), 0x80);
    m->HandleFrame(Frame::Make(0x100, {0x27, 0x01, 0x80}), t0, out);
    EXPECT_EQ(crate->StatusWord(), 0);

    // DBT to another address changes nothing; to this one it gives new identifiers.
    m->HandleFrame(Frame::Make(0x7E8, {0x02, 0x50, 0x00, 0x09, 0x00, 0x12, 0x00, 0x0C}), t0, out);
    EXPECT_EQ(crate->SubId(), 0x100);
    // Same layout as the scan answer: 12 00 shifted right by four becomes the new sub identifier
    // 0x120.
    m->HandleFrame(Frame::Make(0x7E8, {0x01, 0x50, 0x00, 0x09, 0x00, 0x12, 0x00, 0x0C}), t0, out);
    EXPECT_EQ(crate->SubId(), 0x120);
    // The current address comes first and the new one second, so this relies on the crate still
    // having address 1 after the DBT.
    m->HandleFrame(Frame::Make(0x7EA, {0x01, 0x05}), t0, out);
    EXPECT_EQ(crate->CrateAddress(), 5);
}

TEST(SimCrate, UnknownKeysAreRefused) {
    std::string error;
    auto config = ModuleConfig::Parse("class=crate,addr=1,colour=red", &error);
    ASSERT_TRUE(config);
    EXPECT_EQ(CreateModule(*config, &error), nullptr);
    EXPECT_NE(error.find("colour"), std::string::npos);
}

}  // namespace
