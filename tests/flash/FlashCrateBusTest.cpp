// The crate-controller updates through the real driver library on a virtual bus, against the
// simulated crate controller: the byte-wise one (TKFPflash, before release 3) with its line
// commands, its failures and a line busy with other frames, and the line-wise one (TKPZFlash, from
// release 3) with the crate identifier as the module.
#include "LineFlashFixture.h"

#include "boot_loader.h"
#include "flash/Flashkfp.h"
#include "flash/Flashkpz.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

namespace {

constexpr uint16_t CrateId = 0x1E0;  // SUB identifier of crate address 0, line 0

// A controller firmware: its identity record at FE20, two data records, S9.
QByteArray CrateFirmware(const std::string& identity = "kfp-unit") {
    QByteArray file = Record('0', 0, Text("kfp", false)) + "\r\n";
    file += Record('1', 0xFE20, Text(identity)) + "\r\n";
    file += Record('1', 0x1000, {1, 2, 3, 4, 5, 6, 7, 8}) + "\r\n";
    file += Record('1', 0x1008, {9, 10}) + "\r\n";
    file += Record('9', 0x1000, {}) + "\r\n";
    return file;
}

// A module whose status event goes out on every character the crate controller is sent, ahead of
// the controller's answer.
class Chatterer : public hvsim::SimModule {
public:
    Chatterer() : hvsim::SimModule(Config()) {}
    std::uint8_t StatusByte() const override { return 0x04; }
    void SetStatusByte(std::uint8_t) override {}

protected:
    bool LogsOn() const override { return false; }
    void OnRequest(const hvsim::Frame&, int, hvsim::TimePoint, hvsim::Output&) override {}
    void OnOtherFrame(const hvsim::Frame& f, hvsim::TimePoint, hvsim::Output& out) override {
        if (f.id == CrateId + 1 && f.len == 2 && f.data[0] == 0xFC && f.data[1] >= '0') SendEvent(0x04, 0x00, out);
    }

private:
    static hvsim::ModuleConfig Config() {
        hvsim::ModuleConfig c;
        c.deviceClass = 200;
        c.address = 30;
        return c;
    }
};

class CrateFlash : public LineFlashTest {
protected:
    void SetUp() override {
        LineFlashTest::SetUp();
        if (!KFPflash) KFPflash = new TKFPflash;
        bus.WatchWrites([](uint32_t id) { return id == 0; });  // the line commands
    }
    // Runs the byte-wise update of the crate controller with a file.
    void RunKfp(const QByteArray& file, bool flashFailed = false) {
        TKFPflash& d = *KFPflash;
        d.SetCrateId(CrateId);
        d.FormActivate();
        d.FlashFailed->setChecked(flashFailed);
        chosen = WriteFile(file, QStringLiteral("kfp.hex"));
        d.OpenBtnClick();
        d.Button1Click();
    }
    template <class F>
    void OnCrate(F f) {
        bus.Sim().Run([&](hvsim::BusAttachment::Modules& modules, hvsim::TimePoint, hvsim::Output&) {
            for (auto& m : modules)
                if (m->Boot() && m->Identifier() == 0x200) f(*m->Boot());
        });
    }
    QString Message() const { return KFPflash->Message->text(); }
};

TEST_F(CrateFlash, ByteWiseUpdateProgramsTheControllerAmongOtherFrames) {
    // Another module's events ([C0 04 00]: 4 would read "not programmed") come first on the line.
    bus.Sim().AddModule(std::make_unique<Chatterer>());
    ASSERT_TRUE(bus.AddModule("class=crate,addr=0,fw=2.05"));
    const QByteArray file = CrateFirmware();
    RunKfp(file);
    EXPECT_EQ(Message(), QStringLiteral("Programmed!"));
    OnCrate([&](hvsim::BootLoader& b) {
        EXPECT_TRUE(b.Programmed());
        EXPECT_FALSE(b.Active());
        EXPECT_EQ(QByteArray::fromStdString(b.Program()), QByteArray(file).replace("\r\n", "\n"));
    });
    EXPECT_TRUE(bus.SawWrite({0x02}));
    EXPECT_TRUE(bus.SawWrite({0x10}));
    EXPECT_FALSE(KFPflash->Button1->isVisible() && KFPflash->Button1->isEnabled());
    EXPECT_TRUE(KFPflash->CloseBtn->isEnabled());
}

TEST_F(CrateFlash, ByteWiseFailuresStopWithTheirText) {
    struct Row {
        const char* keys;
        QByteArray file;
        bool flashFailed;
        const char* text;
        bool entered;  // the controller was left in its boot loader
    } rows[] = {
        {"", CrateFirmware("kpv0000"), false, "Wrong hex file for io-unit!", false},
        {"", CrateFirmware("kpv0000"), true, "Programmed!", false},  // the identity is not checked
        {"bootfail=novfp", CrateFirmware(), false, "No Vfp error!", true},
        {"bootfail=noterase", CrateFirmware(), false, "Not erased!   ", true},
        {"bootfail=notprogrammed", CrateFirmware(), false, "Not programmed!", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.keys);
        bus.Close();
        ASSERT_TRUE(bus.Open("flash"));
        bus.WatchWrites([](uint32_t id) { return id == 0; });
        ASSERT_TRUE(bus.AddModule(std::string("class=crate,addr=0,fw=2.05,") + row.keys));
        waited = 0;
        RunKfp(row.file, row.flashFailed);
        EXPECT_EQ(Message(), QLatin1String(row.text));
        bool active = false;
        OnCrate([&](hvsim::BootLoader& b) { active = b.Active(); });
        EXPECT_EQ(active, row.entered);
        EXPECT_TRUE(KFPflash->CloseBtn->isEnabled());
    }
}

TEST_F(CrateFlash, LineWiseUpdateTakesTheCrateIdentifierAsTheModule) {
    ASSERT_TRUE(bus.AddModule("class=crate,addr=0,fw=3.01,hexout=" + files.filePath("got.hex").toStdString()));
    Modules({"class=25,addr=5", "class=0,addr=9", "class=10,addr=12"});
    if (!KPZFlash) KPZFlash = new TKPZFlash;
    TKPZFlash& d = *KPZFlash;
    d.SetInBootLoader(0);
    d.SetCommunicator(registry.get());
    d.SetModuleId(CrateId);
    d.FormActivate();
    bus.WatchWrites([](uint32_t id) { return id == 0x228 || id == 0x248 || id == 0x260; });
    const QByteArray file = KrlpFirmware(2);
    Run(d, WriteFile(file), [&] { d.Button1Click(); });
    EXPECT_EQ(d.GetStatusText(), QStringLiteral("Finished!"));
    QFile got(files.filePath(QStringLiteral("got.hex")));
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    EXPECT_EQ(got.readAll().toStdString(), DataLines(file));
    // No KRLP model holds the crate's identifier: every module but the NIM module was answered.
    EXPECT_TRUE(bus.SawWriteTo(0x228, {0xD8, 0x01}));
    EXPECT_TRUE(bus.SawWriteTo(0x248, {0xD8, 0x01}));
    for (const auto& [id, data] : bus.Writes()) EXPECT_NE(id, 0x260u);
    for (const auto& e : registry->Entries()) EXPECT_EQ(e->cursor, 0) << e->name.toStdString();
}

}  // namespace
