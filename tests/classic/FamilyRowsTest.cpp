// The registry rows of the classic families: the model an entry creates, the log-on steps and list
// name, and what the module map judges the entry by.
#include "ClassicFixture.h"

#include "bus/Cancom.h"
#include "bus/CancomFamilies.h"
#include "models/CHVMod244SHP.h"
#include "models/CHVMod24SHP.h"
#include "models/CHVMod8Std.h"
#include "models/CHVModNIMHP.h"
#include "models/CHVModNIMStd.h"
#include "support/QuietRegistryHost.h"

namespace {

// A class-7 module whose channels' nominal voltages are given.
std::optional<ScriptedReply> Class7(const SentFrame& f, int moduleVolts, int channel3Volts) {
    const uint8_t cmd = f.data.at(0);
    // Encodes volts as mantissa and power of ten: 3000 becomes 3, 3 and 50 becomes 50, 0. It is
    // exact only for whole thousands or values below 256; 2500 would be sent as 2000.
    auto volts = [](int v) -> std::vector<uint8_t> {
        return v >= 1000 ? std::vector<uint8_t>{static_cast<uint8_t>(v / 1000), 3, 5, 0xFA}
                         : std::vector<uint8_t>{static_cast<uint8_t>(v), 0, 5, 0xFA};
    };
    std::vector<uint8_t> data;
    if (cmd == 0xF4) data = volts(moduleVolts);
    else if (cmd == 0xE0) data = {0, 0, 1, 1, 0, 8};
    else if ((cmd & 0xF0) == 0x90 && (f.id & 3) == 3) data = volts((cmd & 0x0F) == 3 ? channel3Volts : moduleVolts);
    else return std::nullopt;
    // The reply has to start with the command it answers, so the echo goes in front of the data.
    data.insert(data.begin(), cmd);
    return ScriptedReply{data};
}

// The list name depends on the nominal voltages read at log-on. Equal channels at 3000 give KPV,
// one differing channel gives KWV, and 50 against 60 shows a lower range with its own name, KRV.
TEST_F(ClassicTest, RegistryRowsNameClass7ByItsNominalVoltages) {
    QuietRegistryHost host;
    struct Row {
        int module, channel3;
        const char* prefix;
    } rows[] = {{3000, 3000, "KPV "}, {3000, 2000, "KWV "}, {50, 50, "KRV "}, {60, 60, "KPV "}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.prefix);
        driver.ClearSent();
        driver.SetResponder([&](const SentFrame& f) { return Class7(f, row.module, row.channel3); });
        bool accepted = false;
        TCANComunicator::ModList entry(0x238, 7, &accepted, host);
        ASSERT_NE(entry.mod244SHP, nullptr);
        EXPECT_EQ(families::LogOn(entry, 0x238, 0x25, 7, false).toStdString(), row.prefix);
        const std::vector<SentFrame> sent = driver.Sent();
        // Nominal, identity and eight channel nominals are read before the module is logged on.
        ASSERT_EQ(sent.size(), 11u);
        EXPECT_EQ(sent.front(), Read(0x239, {0xF4}));
        // Index 0 is the module nominal, 1 the identity and 2 to 9 the channels 0 to 7, so the
        // last channel read is 0x97.
        EXPECT_EQ(sent[9], Read(0x23B, {0x97}));
        EXPECT_EQ(sent.back(), (SentFrame{Call::LogOnOff, 0x238, {1}, ""}));
        // Reading the nominals moves the model's cursor, and log-on leaves it on the last channel.
        EXPECT_EQ(entry.mod244SHP->GetChannel(), 7);
        EXPECT_EQ(entry.mod244SHP->GetModuleStatus(), 0x25);
    }
}

// Unlike class 7, these classes send nothing but the log-on frame. Classes 10 and 13, like 11 and
// 12, belong to one family each but get different list names, so the name follows the class and
// not the model.
TEST_F(ClassicTest, RegistryRowsCreateAndLogOnEachFamily) {
    QuietRegistryHost host;
    struct Row {
        uint8_t deviceClass;
        const char* prefix;
    } rows[] = {{1, "KPV "}, {3, "KPV "}, {6, "KPV "}, {10, "NIM "}, {13, "KPV "}, {11, "NIM "}, {12, "ZPV "}};
    for (const Row& row : rows) {
        SCOPED_TRACE(int(row.deviceClass));
        driver.ClearSent();
        bool accepted = false;
        TCANComunicator::ModList entry(0x228, row.deviceClass, &accepted, host);
        ASSERT_NE(families::ModelOf(entry), nullptr);
        EXPECT_EQ(families::LogOn(entry, 0x228, 0x21, row.deviceClass, false).toStdString(), row.prefix);
        EXPECT_EQ(driver.Sent(), (std::vector<SentFrame>{{Call::LogOnOff, 0x228, {1}, ""}}));
        EXPECT_EQ(families::ModuleCanId(entry), 0x228);
    }
}

// With the flags false the stored status is judged and no reply is needed; with the first two true
// the module is asked again.
TEST_F(ClassicTest, RegistryRowsMapStatus) {
    QuietRegistryHost host;
    bool accepted = false;
    TCANComunicator::ModList hv(0x228, 2, &accepted, host);
    families::LogOn(hv, 0x228, 0x25, 2, false);
    families::Status st;
    ASSERT_TRUE(families::ReadMapStatus(hv, false, false, false, &st));
    // The address is taken from the identifier: 0x228 is 0x200 + 5 x 8.
    EXPECT_EQ(st.address, 5);
    EXPECT_TRUE(families::IsGood(st));
    // 0x21 is the logged-on 0x25 without bit 0x04.
    driver.Answer({0xC0, 0x21});  // fresh status: safety loop open
    ASSERT_TRUE(families::ReadMapStatus(hv, true, true, false, &st));
    EXPECT_FALSE(families::IsGood(st));

    TCANComunicator::ModList nim(0x230, 10, &accepted, host);
    families::LogOn(nim, 0x230, 0x00, 10, false);
    ASSERT_TRUE(families::ReadMapStatus(nim, false, false, false, &st));
    EXPECT_TRUE(families::IsGood(st));  // cached: judged by the status word only
    driver.Answer({0xC4, 0x80, 0x00});
    ASSERT_TRUE(families::ReadMapStatus(nim, true, true, false, &st));
    // The top bit of the status word, 0x8000, marks an error and makes the module bad.
    EXPECT_FALSE(families::IsGood(st));
    int address = 0;
    bool good = false;
    // The cached judgement still says good right after the fresh reading was judged bad.
    ASSERT_TRUE(families::CachedMapStatus(nim, 0, &address, &good));
    EXPECT_EQ(address, 6);
    EXPECT_TRUE(good);

    // The general status reading names the window whose safety-loop label shows the result.
    TCANComunicator::ModList m3(0x238, 3, &accepted, host);
    families::LogOn(m3, 0x238, 0x25, 3, false);
    const char* window = nullptr;
    uint8_t status = 0;
    driver.Answer({0xC0, 0x21});
    families::ReadGeneralStatus(m3, &window, &status);
    EXPECT_STREQ(window, "THV832xx3");
    EXPECT_EQ(status, 0x21);
}

}  // namespace
