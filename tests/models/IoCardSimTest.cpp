// The simulated I/O card from the module's side: echo rules, the nominal encodings, service
// messages taken silently and the address service.
#include <gtest/gtest.h>

#include <optional>

#include "family_iocard.h"
#include "module_factory.h"

using namespace hvsim;

namespace {

// Frames are all fed at this one instant, so no expected reply can depend on elapsed time. That is
// why Vmeas has to show the set value in the very next step after its output is switched on.
const TimePoint t0 = TimePoint(std::chrono::hours(1));

class IoCardSim : public ::testing::Test {
protected:
    // Start and the D8 frame bring the module into the state the tests expect. Whatever they queue
    // is cleared afterwards, otherwise the first Feed would return it together with its own reply.
    IoCardSim() : m(MakeConfig("class=4,addr=5,channels=8,vnom=3000,inom=5000,serial=0x010203")) {
        m.Start(t0, out);
        m.HandleFrame(Frame::Make(0x228, {0xD8, 0x01}), t0, out);
        out.clear();
    }
    static ModuleConfig MakeConfig(const std::string& text) {
        std::string error;
        auto c = ModuleConfig::Parse(text, &error);
        EXPECT_TRUE(c) << error;
        return *c;
    }
    // Swapping with an empty queue hands over the output of this one frame and leaves nothing
    // behind for the next call.
    Output Feed(const Frame& f) {
        m.HandleFrame(f, t0, out);
        Output o;
        o.swap(out);
        return o;
    }
    Output out;
    IoCardModule m;
};

TEST_F(IoCardSim, CommandsFromTheModulesSide) {
    struct Step {
        const char* what;
        Frame in;
        // No value means that the module has to take the frame without answering.
        std::optional<Frame> reply;
    };
    // The steps share one module and depend on their order: the reads check what earlier writes
    // left behind. Output 4 is bit 4 of the mask, 0x0010, and Vmeas stays 0 until that bit is set.
    // The output nominal first repeats the module's own, 3 * 10^3 V and 5 * 10^-3 A, and then
    // returns the written bytes unchanged. A4 09 lacks its second value byte, so the last read
    // must still find 01 02.
    const Step steps[] = {
        {"Vset cursor 4", Frame::Make(0x228, {0xA4, 0x01, 0x02}), std::nullopt},
        {"Vset read echoes the channel", Frame::Make(0x229, {0xA4}), Frame::Make(0x228, {0xA4, 0x01, 0x02})},
        {"Vmeas while off", Frame::Make(0x229, {0x84}), Frame::Make(0x228, {0x84, 0x00, 0x00})},
        {"output 4 on", Frame::Make(0x228, {0xCC, 0x00, 0x10}), std::nullopt},
        {"Vmeas follows the set value", Frame::Make(0x229, {0x84}), Frame::Make(0x228, {0x84, 0x01, 0x02})},
        {"module nominal 3000 V 5000 µA", Frame::Make(0x229, {0xF4}), Frame::Make(0x228, {0xF4, 3, 3, 5, 0xFD})},
        {"output nominal defaults to the module's", Frame::Make(0x22B, {0x92}),
         Frame::Make(0x22A, {0x92, 3, 3, 5, 0xFD})},
        {"output nominal written", Frame::Make(0x22A, {0x92, 0x1E, 0x02, 0x05, 0xFA}), std::nullopt},
        {"output nominal read back", Frame::Make(0x22B, {0x92}), Frame::Make(0x22A, {0x92, 0x1E, 0x02, 0x05, 0xFA})},
        {"identity with BCD output count", Frame::Make(0x229, {0xE0}),
         Frame::Make(0x228, {0xE0, 0x01, 0x02, 0x03, 0x04, 0x02, 0x08})},
        {"supplies and temperature", Frame::Make(0x22B, {0xC0}), Frame::Make(0x22A, {0xC0, 240, 150, 50, 150, 50, 0x01, 0x31})},
        {"polarity mask written", Frame::Make(0x22A, {0xCC, 0x0F}), std::nullopt},
        {"polarity mask read", Frame::Make(0x22B, {0xCC}), Frame::Make(0x22A, {0xCC, 0x0F})},
        {"general emergency off", Frame::Make(0x22A, {0xD4, 0x01}), std::nullopt},
        {"general emergency off read", Frame::Make(0x22B, {0xD4}), Frame::Make(0x22A, {0xD4, 0x01})},
        {"trigger time", Frame::Make(0x22A, {0xC4, 0x00, 0xFA}), std::nullopt},
        {"trigger time read", Frame::Make(0x22B, {0xC4}), Frame::Make(0x22A, {0xC4, 0x00, 0xFA})},
        {"sequence step taken silently", Frame::Make(0x22A, {0xA2, 0xAB, 0x12, 0x34, 0x7F}), std::nullopt},
        {"a short write changes nothing", Frame::Make(0x228, {0xA4, 0x09}), std::nullopt},
        {"set value unchanged", Frame::Make(0x229, {0xA4}), Frame::Make(0x228, {0xA4, 0x01, 0x02})},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const Output o = Feed(s.in);
        if (s.reply) {
            ASSERT_EQ(o.size(), 1u);
            // A reply carries the identifier of the request with bit 0 cleared, for example 0x228
            // for 0x229.
            EXPECT_EQ(o[0], *s.reply) << FormatFrame(o[0]);
        } else {
            EXPECT_TRUE(o.empty());
        }
    }
}

TEST_F(IoCardSim, ServiceMessagesAreTakenSilently) {
    EXPECT_TRUE(Feed(Frame::Make(4, {0xC8})).empty());
    // A mode message without a serial number is accepted by the module.
    EXPECT_TRUE(Feed(Frame::Make(4, {0xE0, 0x04})).empty());
    EXPECT_EQ(m.Mode(), 4);
    EXPECT_TRUE(Feed(Frame::Make(4, {0xE0, 0x03, 0x00, 0x09, 0x09, 0x09})).empty());
    EXPECT_EQ(m.Mode(), 4) << "a mode message for another serial number";
    // The last three bytes are the serial number from the fixture's configuration, so this message
    // does change the mode.
    EXPECT_TRUE(Feed(Frame::Make(4, {0xE0, 0x06, 0x00, 0x01, 0x02, 0x03})).empty());
    EXPECT_EQ(m.Mode(), 6);
    EXPECT_TRUE(Feed(Frame::Make(4, {0xE8, 0x00, 0x61, 0x00, 0x42, 0xC8, 0x00, 0x00})).empty());
    EXPECT_TRUE(Feed(Frame::Make(4, {0xC4})).empty());
}

TEST_F(IoCardSim, AddressServiceOnlyInThatMode) {
    // The address request is a remote frame with no data, sent on the common identifier 4 instead
    // of the module's own.
    Frame remote;
    remote.id = 4;
    remote.type = 1;
    // The configuration does not switch the address service on, so at first the request has to
    // stay unanswered.
    EXPECT_TRUE(Feed(remote).empty());
    m.SetAddressService(true);
    const Output o = Feed(remote);
    ASSERT_EQ(o.size(), 1u);
    // The answer comes on identifier 3, as the code C0 followed by the module's address, 5.
    EXPECT_EQ(o[0], Frame::Make(3, {0xC0, 0x05}));
}

TEST_F(IoCardSim, FactoryKnowsTheClasses) {
    for (int deviceClass : {4, 5, 8}) {
        std::string error;
        auto config = ModuleConfig::Parse("class=" + std::to_string(deviceClass) + ",addr=7", &error);
        ASSERT_TRUE(config) << error;
        auto module = CreateModule(*config, &error);
        ASSERT_TRUE(module) << error;
        // Checking the class as well catches a factory that builds a module of another family
        // without reporting an error.
        EXPECT_EQ(module->DeviceClass(), deviceClass);
    }
}

}  // namespace
