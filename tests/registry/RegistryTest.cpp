// The module registry: log-on cases by device class, replacement by number, sort order, cursor,
// refused log-ons, the bus statuses that keep the scan off the bus, deletion and the module map.
#include "FakeDriver.h"

#include "bus/Cancom.h"
#include "bus/CancomFamilies.h"
#include "bus/ModelBinding.h"
#include "models/CHVMod16Std.h"
#include "models/CHVMod24f.h"
#include "models/KeptMessages.h"
#include "models/RequestLoop.h"
#include "platform/Clock.h"
#include "platform/OperatorDialogs.h"

#include <gtest/gtest.h>

#include <QApplication>

namespace {

struct TestHost : RegistryHost {
    int readStatOn = 0;
    std::vector<bool> logOnTimer;
    bool gesRunning = true;
    bool statusRead = true;
    QString busLabel = "OK";
    int closed = 0;
    uint16_t line = 0;
    bool fast = false;
    bool service = false;
    uint16_t kpzId = 0;
    std::vector<std::vector<MapLabel>> maps;

    void SwitchReadStatTimerOn() override { ++readStatOn; }
    void SetLogOnTimerEnabled(bool on) override { logOnTimer.push_back(on); }
    bool GesStatTimerRunning() const override { return gesRunning; }
    bool StatusReadFlag() const override { return statusRead; }
    QString BusStatusText() const override { return busLabel; }
    void CloseMainWindow() override { ++closed; }
    uint16_t CanLine() const override { return line; }
    bool FastCommunication() const override { return fast; }
    bool ServiceSwitch() const override { return service; }
    uint16_t KpzFlashModuleId() const override { return kpzId; }
    void ShowModuleMap(std::vector<MapLabel> labels) override { maps.push_back(std::move(labels)); }
    // What the host heard of modules that logged on again, and whether each old model was still
    // bound (not yet let go of) when it heard.
    std::vector<ModuleReplacement> replaced;
    std::vector<bool> oldStillBound;
    const void* bound = nullptr;
    void ModuleLoggedOnAgain(const ModuleReplacement& r) override {
        replaced.push_back(r);
        oldStillBound.push_back(bound == r.oldModel);
    }
};

class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        fake::Reset();
        fake::Fill(table);
        CanDriver = &table;
        InsertionMode = 0;
        ClearKeptMessages();
        platform::SetWaitHook([this](int ms) { waited += ms; });
        fake::S().responder = DefaultResponder;
        // No real box: an unanswered request is ignored at once.
        platform::InstallScript({[](const platform::MessageRequest&) { return platform::Answer::Ignore; }, {}, {}, {}});
        models::SetRetryPause([] {});
    }
    // Class-0 modules answer status [C0 25] and identity release 2.05.
    static std::optional<std::vector<uint8_t>> DefaultResponder(uint16_t, const std::vector<uint8_t>& d) {
        if (d.empty()) return std::nullopt;
        if (d[0] == 0xC0) return std::vector<uint8_t>{0xC0, 0x25};
        if (d[0] == 0xE0) return std::vector<uint8_t>{0xE0, 0x01, 0x02, 0x03, 0x02, 0x05};
        return std::nullopt;
    }
    void TearDown() override {
        reg.reset();
        CanDriver = nullptr;
        platform::SetWaitHook({});
        platform::RemoveScript();
        models::SetRetryPause(nullptr);
    }
    TCANComunicator& R() {
        if (!reg) reg = std::make_unique<TCANComunicator>(&host);
        return *reg;
    }
    // Queues the frames in the driver queue and runs scan steps until none is left.
    void ScanAll() {
        // (The map painting after each entry drains the lists; log-ons met there are kept for the scan.)
        for (int i = 0; i < 200 && (!fake::S().driverQueue.empty() || !fake::S().receivedList.empty() ||
                                    KeptLogOnCount() > 0);
             ++i)
            R().ProcessLogOns();
    }
    std::vector<QString> Names() {
        std::vector<QString> out;
        for (const auto& e : R().Entries()) out.push_back(e->name);
        return out;
    }

    CCommunication table;
    TestHost host;
    std::unique_ptr<TCANComunicator> reg;
    int waited = 0;
};

struct LogOnCase {
    uint8_t deviceClass;
    int address;
    bool service;
    const char* name;      // expected list name
    bool model16;          // a CHVMod16Std was created
    int insertionMode;     // expected InsertionMode after the log-on (-1: untouched, stays 7)
    bool refused;
    bool e004;             // [E0 04] sent to identifier 4
};

TEST_F(Registry, LogOnCasesByDeviceClass) {
    const LogOnCase cases[] = {
        {0, 5, false, "KPV 05", true, -1, false, false},
        {4, 5, false, "FJU 05", false, -1, false, false},  // (an I/O card model)
        {254, 9, false, "FJU 09", false, -1, false, false},
        {6, 12, false, "KPV 12", false, -1, false, false},
        {10, 1, false, "NIM 01", false, -1, false, false},
        {13, 1, false, "KPV 01", false, -1, false, false},
        {12, 3, false, "ZPV 03", false, -1, false, false},
        {9, 4, false, "", false, -1, false, false},           // outside the table: listed, no name
        {20, 5, false, "YFR 05", false, 0, false, false},     // without the service switch: taken
        {29, 62, false, "YFT 62", false, 0, false, false},
        {20, 5, true, "", false, 4, true, true},              // with it: refused, told service mode
        {20, 63, false, "YFR 63", false, 4, false, false},    // address 63 is accepted
        {29, 63, true, "YFT 63", false, 4, false, false},
        {22, 5, true, "", false, 4, true, true},              // with the service switch
        {22, 5, false, "ZLM 05", false, 0, false, false},
        {23, 5, true, "ZLM 05", false, 4, false, false},      // kept in service mode, no message
        {24, 5, false, "KRZ 05", false, 0, false, false},     // no nominal answer: below 60 V
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "class " << int(c.deviceClass) << " address " << c.address);
        reg.reset();
        fake::Reset();
        fake::S().responder = DefaultResponder;
        InsertionMode = 7;
        host.service = c.service;
        fake::S().driverQueue.push_back(fake::LogOn(c.address, c.deviceClass));
        const bool handled = R().ProcessLogOns();
        EXPECT_EQ(handled, !c.refused);
        if (c.refused) {
            EXPECT_EQ(R().Count(), 0);
        } else {
            ASSERT_EQ(R().Count(), 1);
            EXPECT_EQ(R().Entry(0)->name, QString(c.name));
            EXPECT_EQ(R().Entry(0)->mod16Std != nullptr, c.model16);
        }
        EXPECT_EQ(int(InsertionMode), c.insertionMode < 0 ? 7 : c.insertionMode);
        EXPECT_EQ(int(R().insertionModeCopy), int(InsertionMode));
        bool e004 = false;
        for (const auto& w : fake::CallsNamed("Write2Can"))
            if (w.id == 4 && w.data == std::vector<uint8_t>{0xE0, 0x04}) e004 = true;
        EXPECT_EQ(e004, c.e004);
    }
}

// A module refused in service mode goes on logging on; it is told to go into service mode once,
// not twice a second for ever.
TEST_F(Registry, RefusedModuleIsToldServiceModeOnce) {
    host.service = true;
    for (int i = 0; i < 3; ++i) {
        fake::S().driverQueue.push_back(fake::LogOn(5, 20));
        EXPECT_FALSE(R().ProcessLogOns());
    }
    int e004 = 0;
    for (const auto& w : fake::CallsNamed("Write2Can"))
        if (w.id == 4 && w.data == std::vector<uint8_t>{0xE0, 0x04}) ++e004;
    EXPECT_EQ(e004, 1);
    EXPECT_EQ(R().Count(), 0);
}

// Names that follow the nominal voltages read at log-on.
TEST_F(Registry, NamesFromNominalVoltages) {
    struct Case {
        uint8_t deviceClass;
        int moduleVolts;               // [F4 m e]: m x 10^e
        std::vector<int> channelVolts;  // class 7 only
        const char* name;
    };
    const Case cases[] = {
        {7, 3000, {3000, 3000, 3000, 3000}, "KPV 05"},
        {7, 3000, {3000, 2000, 3000, 3000}, "KWV 05"},
        {7, 50, {50, 50}, "KRV 05"},
        {30, 3000, {}, "KPZ 05"},
        {30, 50, {}, "KRZ 05"},
    };
    auto nominal = [](uint8_t cmd, int volts) {
        uint8_t m = static_cast<uint8_t>(volts), e = 0;
        while (volts % 10 == 0 && volts >= 100) {
            volts /= 10;
            ++e;
            m = static_cast<uint8_t>(volts);
        }
        return std::vector<uint8_t>{cmd, m, e, 1, 0xFA};
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "class " << int(c.deviceClass) << " " << c.name);
        reg.reset();
        fake::Reset();
        fake::S().responder = [&](uint16_t id, const std::vector<uint8_t>& d) -> std::optional<std::vector<uint8_t>> {
            if (d[0] == 0xF4) return nominal(0xF4, c.moduleVolts);
            if (d[0] == 0xE0)
                return std::vector<uint8_t>{0xE0, 0, 0, 1, 0x02, 0x05, static_cast<uint8_t>(c.channelVolts.size())};
            if ((id & 3) == 3 && (d[0] & 0xF0) == 0x90) return nominal(d[0], c.channelVolts.at(d[0] & 0x0F));
            return std::nullopt;
        };
        fake::S().driverQueue = {fake::LogOn(5, c.deviceClass)};
        ASSERT_TRUE(R().ProcessLogOns());
        EXPECT_EQ(R().Entry(0)->name, QString(c.name));
    }
}

// The KRLP channel nominals come as floats from the module: a channel without an answer or without a
// number takes no part in the KWZ comparison, and values beyond the int range are held at its ends.
// A reply shorter than the value it should carry counts as no answer.
TEST_F(Registry, KrlpNamesFromOddChannelNominals) {
    using Reply = std::optional<std::vector<uint8_t>>;
    auto nominal = [](uint8_t ch, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) -> Reply {
        return std::vector<uint8_t>{0x41, 0x06, ch, b0, b1, b2, b3};
    };
    struct Case {
        const char* what;
        uint8_t deviceClass;
        int address;
        std::vector<uint8_t> moduleNominal;  // reply to [F4]
        std::vector<Reply> channels;         // replies to [41 06 ch]; the count goes in the [E0] reply
        const char* name;
    };
    const Case cases[] = {
        // A log-on [D8 01 5A] from 0x310; the module's 2-byte [F4] reply and the channel's 6-byte reply
        // (the float's last byte missing) are no answers: the class names the module all the same.
        {"short replies of class 90", 0x5A, 34, {0xF4, 0x00}, {std::vector<uint8_t>{0xF9, 0x00, 0x00, 0xF9, 0x00, 0x00}},
         "HYX 34"},
        // A module nominal of 3 x 10^3 V.
        {"equal channels", 24, 5, {0xF4, 3, 3, 1, 250}, {nominal(0, 0x45, 0x3B, 0x80, 0), nominal(1, 0x45, 0x3B, 0x80, 0)},
         "KPZ 05"},
        {"differing channels", 24, 5, {0xF4, 3, 3, 1, 250},
         {nominal(0, 0x45, 0x3B, 0x80, 0), nominal(1, 0x44, 0xFA, 0, 0)}, "KWZ 05"},
        {"first channel silent", 24, 5, {0xF4, 3, 3, 1, 250}, {std::nullopt, nominal(1, 0x45, 0x3B, 0x80, 0)}, "KPZ 05"},
        {"first channel short", 24, 5, {0xF4, 3, 3, 1, 250},
         {std::vector<uint8_t>{0x41, 0x06, 0x00, 0x44, 0xFA, 0x00}, nominal(1, 0x45, 0x3B, 0x80, 0)}, "KPZ 05"},
        {"first channel not a number", 24, 5, {0xF4, 3, 3, 1, 250},
         {nominal(0, 0x7F, 0xC0, 0, 0), nominal(1, 0x45, 0x3B, 0x80, 0)}, "KPZ 05"},
        {"largest and lowest float", 24, 5, {0xF4, 3, 3, 1, 250},
         {nominal(0, 0x7F, 0x7F, 0xFF, 0xFF), nominal(1, 0xFF, 0x7F, 0xFF, 0xFF)}, "KWZ 05"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reg.reset();
        fake::Reset();
        fake::S().responder = [&](uint16_t, const std::vector<uint8_t>& d) -> Reply {
            if (d.empty()) return std::nullopt;
            if (d[0] == 0xF4) return c.moduleNominal;
            if (d[0] == 0xE0 && c.channels.size() > 1)
                return std::vector<uint8_t>{0xE0, 0, 0, 1, 0x02, 0x05, static_cast<uint8_t>(c.channels.size())};
            if (d.size() == 3 && d[0] == 0x41 && d[1] == 0x06 && d[2] < c.channels.size()) return c.channels[d[2]];
            return std::nullopt;
        };
        fake::S().driverQueue = {fake::LogOn(c.address, c.deviceClass, 0x01)};
        ASSERT_TRUE(R().ProcessLogOns());
        ASSERT_EQ(R().Count(), 1);
        EXPECT_EQ(R().Entry(0)->name.toStdString(), c.name);
    }
}

TEST_F(Registry, NamesWithoutBlankAreNeverReplaced) {
    fake::S().responder = {};  // the KRLP module answers nothing: its class names it all the same
    fake::S().driverQueue = {fake::LogOn(5, 60), fake::LogOn(5, 60), fake::LogOn(5, 61)};
    ScanAll();
    EXPECT_EQ(Names(), (std::vector<QString>{"KQA05", "ZLM05", "ZLM05"}));
}

TEST_F(Registry, ClassZeroModelIsSetUpAndLoggedOn) {
    fake::S().driverQueue.push_back({0x3228, {0xD8, 0x35, 0x00}});  // line 3, address 5
    host.line = 3;
    ASSERT_TRUE(R().ProcessLogOns());
    CHVMod16Std* m = R().Entry(0)->mod16Std;
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetModuleStatus(), 0x35);
    EXPECT_EQ(m->GetDeviceClass(), 0);
    EXPECT_EQ(R().Entry(0)->Address(), 5);
    auto logons = fake::CallsNamed("LogOnOff");
    ASSERT_EQ(logons.size(), 1u);
    EXPECT_EQ(logons[0].value, 1);
    EXPECT_EQ(logons[0].id & 0x0FFF, 0x228);
}

TEST_F(Registry, ReplacementByNumberAndSortOrder) {
    fake::S().driverQueue = {fake::LogOn(5, 0), fake::LogOn(12, 0)};
    ScanAll();
    ASSERT_EQ(Names(), (std::vector<QString>{"KPV 05", "KPV 12"}));
    const void* first = R().Entry(0)->Model();

    std::vector<const void*> unbound;
    host.bound = first;
    const ModelHolderId holder = RegisterModelHolder([&](const void* m) {
        unbound.push_back(m);
        if (m == host.bound) host.bound = nullptr;
    });
    fake::S().calls.clear();
    fake::S().driverQueue = {fake::LogOn(5, 0, 0x21)};  // the module restarts
    ScanAll();
    EXPECT_EQ(Names(), (std::vector<QString>{"KPV 05", "KPV 12"}));
    EXPECT_EQ(R().Entry(0)->mod16Std->GetModuleStatus(), 0x21);
    EXPECT_EQ(R().Entry(0)->cursor, 1);  // the replacement keeps the cursor of the entry it replaces
    ASSERT_EQ(unbound.size(), 1u);  // the old model was unbound before it was freed
    EXPECT_EQ(unbound[0], first);
    // The host heard first, while the old model was still there, and got the new one of its class.
    ASSERT_EQ(host.replaced.size(), 1u);
    EXPECT_EQ(host.replaced[0].oldModel, first);
    EXPECT_EQ(host.replaced[0].newModel, R().Entry(0)->Model());
    EXPECT_EQ(host.replaced[0].name, "KPV 05");
    EXPECT_TRUE(host.oldStillBound[0]);
    // No log-off and no insertion-mode message for the replaced entry.
    for (const auto& c : fake::CallsNamed("LogOnOff")) EXPECT_EQ(c.value, 1);
    EXPECT_TRUE(fake::CallsNamed("Write2Can").empty());

    // Only the numbers are compared: an I/O card at address 5 replaces KPV 05; a model of another
    // class is no new model for the old one's holders.
    fake::S().driverQueue = {fake::LogOn(5, 4)};
    ScanAll();
    EXPECT_EQ(Names(), (std::vector<QString>{"FJU 05", "KPV 12"}));
    ASSERT_EQ(host.replaced.size(), 2u);
    EXPECT_EQ(host.replaced[1].newModel, nullptr);
    EXPECT_EQ(host.replaced[1].name, "FJU 05");
    // An entry without a name replaces nothing and sorts first.
    fake::S().driverQueue = {fake::LogOn(5, 9)};
    ScanAll();
    EXPECT_EQ(Names(), (std::vector<QString>{"", "FJU 05", "KPV 12"}));
    UnregisterModelHolder(holder);
}

TEST_F(Registry, CursorOnlyOnTheFirstEntry) {
    fake::S().driverQueue = {fake::LogOn(7, 0), fake::LogOn(2, 0), fake::LogOn(30 % 64, 0)};
    ScanAll();
    ASSERT_EQ(R().Count(), 3);
    EXPECT_EQ(R().FindByName("KPV 07")->cursor, 1);
    EXPECT_EQ(R().FindByName("KPV 02")->cursor, 0);
    EXPECT_EQ(R().FindByName("KPV 30")->cursor, 0);
}

TEST_F(Registry, LogOnsFollowingInTheReceivedListBelongToTheStep) {
    host.gesRunning = false;  // no painting, so no drain between the log-ons
    fake::S().driverQueue = {fake::LogOn(1, 0)};
    fake::S().receivedList = {fake::LogOn(2, 0), fake::LogOn(3, 0), {0x218, {0xC0, 0x25}}, fake::LogOn(4, 0)};
    EXPECT_TRUE(R().ProcessLogOns());
    EXPECT_EQ(Names(), (std::vector<QString>{"KPV 01", "KPV 02", "KPV 03"}));
    // The step ended at the message that is no log-on; the next step takes the rest.
    EXPECT_TRUE(R().ProcessLogOns());
    EXPECT_EQ(R().Count(), 4);
}

TEST_F(Registry, OnlyWellFormedLogOnsFromModuleIdentifiersAreRegistered) {
    fake::S().driverQueue = {
        {0x228, {0xD8, 0x25, 0x00, 0x00}},  // length 4
        {0x028, {0xD8, 0x25, 0x00}},        // identifier bit 9 clear (an event)
        {0x228, {0xD8, 0x25}},              // too short
    };
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(R().ProcessLogOns());
    EXPECT_EQ(R().Count(), 0);
    // The same checks hold for a log-on that follows in the received list.
    fake::S().driverQueue = {fake::LogOn(1, 0)};
    fake::S().receivedList = {{0x210, {0xD8, 0x25, 0x00, 0x07}}};
    EXPECT_TRUE(R().ProcessLogOns());
    EXPECT_EQ(R().Count(), 1);
}

// Modules that log on again while a window's requests drain the line: their log-ons, kept by the
// drain, are all taken in one scan step, a module that repeated its log-on once.
TEST_F(Registry, EveryLogOnKeptByAModelDrainIsRegisteredInOneStep) {
    uint8_t frame[9] = {3, 0xD8, 0x25, 0x00};
    for (uint16_t id : {0x230, 0x238, 0x230, 0x240, 0x230}) ASSERT_TRUE(KeepIfWanted(id, frame, "10:00:00.000"));
    EXPECT_TRUE(R().ProcessLogOns());
    EXPECT_EQ(Names(), (std::vector<QString>{"KPV 06", "KPV 07", "KPV 08"}));
    EXPECT_EQ(KeptLogOnCount(), 0u);
    EXPECT_EQ(fake::CallsNamed("LogOnOff").size(), 3u) << "each module answered once";
}

TEST_F(Registry, NothingIsReadWhileTheBusIsHeavyOrIllegal) {
    for (const char* status : {"BUSHEAVY", "ILLHW"}) {
        fake::S().status = status;
        fake::S().driverQueue = {fake::LogOn(5, 0)};
        fake::S().readfCanCalls = fake::S().readfBuffCalls = 0;
        EXPECT_FALSE(R().ProcessLogOns());
        EXPECT_EQ(fake::S().readfCanCalls + fake::S().readfBuffCalls, 0) << status;
        EXPECT_EQ(R().Count(), 0);
    }
    fake::S().status = "OK";
    EXPECT_TRUE(R().ProcessLogOns());
}

TEST_F(Registry, IllegalHardwareQuestion) {
    host.busLabel = "ILLHW";
    platform::Answer answer = platform::Answer::Cancel;
    platform::InstallScript({[&](const platform::MessageRequest&) { return answer; }, {}, {}, {}});
    platform::ClearRecorded();
    EXPECT_FALSE(R().ProcessLogOns());
    ASSERT_EQ(platform::Recorded().size(), 1u);
    EXPECT_EQ(platform::Recorded()[0].caption, "Illegal CAN hardware found");
    EXPECT_EQ(platform::Recorded()[0].text,
              "Please, close the program Hevoran and select via Windows Control Panel the corresponding CAN-Hardware!");
    EXPECT_EQ(host.logOnTimer, (std::vector<bool>{false, true}));  // Cancel: the scan goes on
    EXPECT_EQ(host.closed, 0);
    answer = platform::Answer::Ok;
    EXPECT_FALSE(R().ProcessLogOns());
    EXPECT_EQ(host.closed, 1);
    EXPECT_EQ(host.logOnTimer.back(), false);
}

TEST_F(Registry, DeletionLogsEveryModuleOffAndUnbindsItsModel) {
    fake::S().driverQueue = {fake::LogOn(1, 0), fake::LogOn(2, 0)};
    ScanAll();
    std::vector<const void*> models = {R().Entry(0)->Model(), R().Entry(1)->Model()};
    std::vector<const void*> unbound;
    const ModelHolderId holder = RegisterModelHolder([&](const void* m) { unbound.push_back(m); });
    fake::S().calls.clear();
    InsertionMode = 4;
    waited = 0;
    reg.reset();
    auto offs = fake::CallsNamed("LogOnOff");
    ASSERT_EQ(offs.size(), 2u);
    EXPECT_EQ(offs[0].value, 0);
    EXPECT_EQ(offs[0].id & 0xFFF, 0x208);
    EXPECT_EQ(offs[1].id & 0xFFF, 0x210);
    EXPECT_EQ(unbound, models);
    // The pending insertion mode is cleared once, with [E0 00] to identifier 4.
    auto writes = fake::CallsNamed("Write2Can");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].data, (std::vector<uint8_t>{0xE0, 0x00}));
    EXPECT_EQ(InsertionMode, 0);
    EXPECT_EQ(waited, 2 * 110);  // 100 ms per entry and 10 ms between entries
    UnregisterModelHolder(holder);
}

TEST_F(Registry, ConstructionSwitchesTheStatusReadingOn) {
    R();
    EXPECT_EQ(host.readStatOn, 1);
    EXPECT_EQ(R().hintReady, 1);
    EXPECT_EQ(R().busy, 0);
}

TEST_F(Registry, PendingBootMessagesArePoppedInSlotOrder) {
    std::memset(PendingBootMessages, 0, sizeof PendingBootMessages);
    auto put = [](int slot, uint16_t id, std::vector<uint8_t> data) {
        PendingBootMessage& s = PendingBootMessages[slot];
        s.used = 1;
        s.identifier = id;
        s.message[0] = static_cast<uint8_t>(data.size());
        std::memcpy(s.message + 1, data.data(), data.size());
        std::strcpy(s.time, "01:02:03.004");
    };
    put(3, 0x1231, {0x15, 0x99, 0x01});
    put(1, 0x1239, {0x15, 0x02});
    uint16_t id = 0;
    uint8_t buffer[9] = {};
    char time[20] = {};
    ASSERT_TRUE(PopPendingBootMessage(&id, buffer, time));
    EXPECT_EQ(id, 0x1239);
    EXPECT_EQ(fake::Data(buffer), (std::vector<uint8_t>{0x15, 0x02}));
    EXPECT_STREQ(time, "01:02:03.004");
    ASSERT_TRUE(PopPendingBootMessage(&id, buffer, time));
    EXPECT_EQ(id, 0x1231);
    EXPECT_FALSE(PopPendingBootMessage(&id, buffer, time));
}

// ----- module map --------------------------------------------------------------------------------

TEST_F(Registry, MapPositionsOfTheFirstAndLastAddress) {
    fake::S().driverQueue = {fake::LogOn(0, 0), fake::LogOn(63, 0)};
    ScanAll();
    host.maps.clear();
    R().PaintModuleMap(1);
    ASSERT_EQ(host.maps.size(), 1u);
    ASSERT_EQ(host.maps[0].size(), 2u);
    EXPECT_EQ(host.maps[0][0].pos, QPoint(100, 40));
    EXPECT_EQ(host.maps[0][0].text, "KPV 00");
    EXPECT_EQ(host.maps[0][1].pos, QPoint(590, 250));
}

TEST_F(Registry, GoodRules) {
    using families::Status;
    struct Case {
        Status st;
        bool good;
    };
    auto m16 = [](uint8_t s, double r) { Status st; st.mod16 = true; st.s = s; st.release = r; return st; };
    auto plain = [](uint8_t s) { Status st; st.s = s; return st; };
    auto krlp = [](uint16_t w, uint16_t e) { Status st; st.krlp = true; st.w = w; st.e = e; return st; };
    auto nim = [](uint16_t w) { Status st; st.nim = true; st.w = w; return st; };
    const Case cases[] = {
        {m16(0x25, 2.05), true},   // rule 2
        {m16(0x25, 3.10), false},  // neither rule 1 nor rule 2
        {m16(0x65, 3.10), true},   // rule 1
        {m16(0x65, 1.50), true},   // rule 2
        {m16(0x04, 2.05), false},
        {plain(0x21 | 4), true},   // an I/O card gets bit 2 added
        {plain(0x21), false},
        {krlp(0x2500, 0x00), true},
        {krlp(0x2500, 0x10), false},
        {krlp(0x0025, 0x00), false},  // the high byte of the status word counts
        {nim(0x0000), true},
        {nim(0x0080), false},
    };
    for (const auto& c : cases) EXPECT_EQ(families::IsGood(c.st), c.good);
}

TEST_F(Registry, ColoursOfTheFullPainting) {
    fake::S().driverQueue = {fake::LogOn(1, 0), fake::LogOn(2, 0)};
    ScanAll();
    // Module 1 (cursor) answers 0x25 with release 2.05: good; module 2 answers 0x20: not good.
    fake::S().responder = [](uint16_t id, const std::vector<uint8_t>& d) -> std::optional<std::vector<uint8_t>> {
        const int address = (id >> 3) & 0x3F;
        if (d[0] == 0xC0) return std::vector<uint8_t>{0xC0, static_cast<uint8_t>(address == 1 ? 0x25 : 0x20)};
        if (d[0] == 0xE0) return std::vector<uint8_t>{0xE0, 0, 0, 1, 0x02, 0x05};
        return std::nullopt;
    };
    host.maps.clear();
    R().PaintModuleMap(1);
    ASSERT_EQ(host.maps.back().size(), 2u);
    EXPECT_EQ(host.maps.back()[0].colour, QColor(0, 0, 255));    // cursor, good: blue
    EXPECT_EQ(host.maps.back()[1].colour, QColor(255, 255, 0));  // not good: yellow
    // Before the first status reading the cursor entry is drawn green, from the cache.
    host.statusRead = false;
    fake::S().calls.clear();
    R().PaintModuleMap(1);
    EXPECT_EQ(host.maps.back()[0].colour, QColor(0, 128, 0));
    EXPECT_EQ(fake::CallsNamed("WriteReadfCan").size(), 2u);  // only the identities, no status read
    // With the service switch every module is good; the cursor entry of a bad module is red.
    host.statusRead = true;
    R().Entry(0)->cursor = 0;
    R().Entry(1)->cursor = 1;
    R().PaintModuleMap(1);
    EXPECT_EQ(host.maps.back()[1].colour, QColor(255, 0, 0));
    host.service = true;
    R().PaintModuleMap(1);
    EXPECT_EQ(host.maps.back()[1].colour, QColor(0, 0, 255));
}

TEST_F(Registry, NothingIsDrawnWhileTheStatusTimerIsStopped) {
    fake::S().driverQueue = {fake::LogOn(1, 0)};
    host.gesRunning = false;
    ScanAll();  // the scan paints after each entry
    fake::S().calls.clear();
    R().PaintModuleMap(1);
    EXPECT_TRUE(host.maps.empty());
    EXPECT_TRUE(fake::CallsNamed("WriteReadfCan").empty());
}

TEST_F(Registry, EntriesWithoutModelAreNotDrawnAndIoCardsGetBitTwo) {
    // An I/O card answers 0x21: good, since bit 2 is always added.
    fake::S().responder = [](uint16_t, const std::vector<uint8_t>& d) -> std::optional<std::vector<uint8_t>> {
        if (d[0] == 0xC0) return std::vector<uint8_t>{0xC0, 0x21};
        if (d[0] == 0xE0) return std::vector<uint8_t>{0xE0, 0, 0, 1, 0x02, 0x05};
        return std::nullopt;
    };
    fake::S().driverQueue = {fake::LogOn(1, 9), fake::LogOn(2, 4)};
    ScanAll();
    ASSERT_NE(R().FindByName("FJU 02"), nullptr);
    EXPECT_NE(R().FindByName("FJU 02")->modIOStd, nullptr);
    R().Entry(1)->cursor = 0;
    R().PaintModuleMap(1);
    ASSERT_EQ(host.maps.back().size(), 1u);
    EXPECT_EQ(host.maps.back()[0].text, "FJU 02");
    EXPECT_EQ(host.maps.back()[0].colour, QColor(0, 128, 0));
}

// KRLP modules answer their module status word [10 00 hi lo] (and event word [10 02 hi lo]).
TEST_F(Registry, KrlpModulesAreJudgedByTheHighByteOfTheirStatusWordOnBothPainters) {
    uint16_t statusWord = 0x2500;
    uint16_t eventWord = 0;
    fake::S().responder = [&](uint16_t, const std::vector<uint8_t>& d) -> std::optional<std::vector<uint8_t>> {
        if (d.size() >= 2 && d[0] == 0x10 && d[1] == 0x00)
            return std::vector<uint8_t>{0x10, 0x00, uint8_t(statusWord >> 8), uint8_t(statusWord)};
        if (d.size() >= 2 && d[0] == 0x10 && d[1] == 0x02)
            return std::vector<uint8_t>{0x10, 0x02, uint8_t(eventWord >> 8), uint8_t(eventWord)};
        return std::nullopt;
    };
    fake::S().driverQueue = {fake::LogOn(63, 20), fake::LogOn(5, 22)};
    ScanAll();
    ASSERT_EQ(Names(), (std::vector<QString>{"YFR 63", "ZLM 05"}));
    ASSERT_NE(R().Entry(0)->mod24f, nullptr);
    for (auto& e : R().Entries()) e->cursor = 0;

    auto colours = [&](bool cached) {
        host.maps.clear();
        if (cached)
            R().RepaintModuleMap();
        else
            R().PaintModuleMap(1);
        std::vector<QColor> out;
        for (const auto& l : host.maps.at(0)) out.push_back(l.colour);
        return out;
    };
    const QColor green(0, 128, 0), yellow(255, 255, 0);
    EXPECT_EQ(colours(false), (std::vector<QColor>{green, green}));
    EXPECT_EQ(colours(true), (std::vector<QColor>{green, green}));
    statusWord = 0x0025;  // the low byte alone is no good status, on either painter
    EXPECT_EQ(colours(false), (std::vector<QColor>{yellow, yellow}));
    EXPECT_EQ(colours(true), (std::vector<QColor>{yellow, yellow}));
    statusWord = 0x2500;
    eventWord = 0x10;  // class 20 is judged without its event word
    EXPECT_EQ(colours(false), (std::vector<QColor>{green, yellow}));
    // The module being programmed is not asked on the cached map and counts as not good.
    host.kpzId = 0x3F8;
    fake::S().calls.clear();
    EXPECT_EQ(colours(true), (std::vector<QColor>{yellow, green}));
    EXPECT_EQ(fake::CallsNamed("WriteReadfCan").size(), 1u);
}

TEST_F(Registry, CachedRepaintUsesNoBusAndMarksTheCursorEntry) {
    fake::S().driverQueue = {fake::LogOn(1, 0, 0x25), fake::LogOn(2, 0, 0x21)};
    ScanAll();
    fake::S().calls.clear();
    host.maps.clear();
    R().busy = 1;
    R().RepaintModuleMap();
    ASSERT_EQ(host.maps.size(), 1u);
    ASSERT_EQ(host.maps[0].size(), 2u);
    EXPECT_EQ(host.maps[0][0].colour, QColor(128, 0, 0));  // cursor: maroon
    EXPECT_EQ(R().Entry(0)->selected, 1);
    EXPECT_EQ(host.maps[0][1].colour, QColor(255, 255, 0));
    EXPECT_TRUE(fake::CallsNamed("WriteReadfCan").empty());
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
