// The single-module line-wise update through the real driver library on a virtual bus, against
// simulated KRLP modules with their line-wise boot loaders: the three modes with their frames and
// compare log, an echo that differs in one character, a last line without line feed, and the
// start-up hand-over of a module waiting in its boot loader.
#include "LineFlashFixture.h"
#include "SrecCat.h"

#include "dialogs/Canhw.h"
#include "bus/Startup.h"
#include "shell/Surroundings.h"
#include "flash/Flashkpv.h"
#include "flash/Flashkpz.h"
#include "platform/CommandLine.h"
#include "platform/VclTimer.h"
#include "shell/Tavrhvm.h"

#include <QDir>

#include <QLabel>
#include <QPushButton>

namespace {

constexpr int Address = 5;
constexpr uint16_t Id = 0x228;

class KpzFlash : public LineFlashTest {
protected:
    void SetUp() override {
        LineFlashTest::SetUp();
        if (!KPZFlash) KPZFlash = new TKPZFlash;
    }
    // The dialog as a KRLP window opens it for its module.
    TKPZFlash& Dialog() {
        TKPZFlash& d = *KPZFlash;
        d.SetInBootLoader(0);
        d.SetCommunicator(registry.get());
        d.SetModuleId(Id);
        d.FormActivate();
        return d;
    }
    QString Message() const { return KPZFlash->Message->text(); }
    static QByteArray CompareLog() {
        QFile f(TKPZFlash::CompareLogPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
    }
    // The lines of a file as the compare log holds them: the line ends as "\n".
    static QByteArray LoggedLines(const QByteArray& file) { return QByteArray(file).replace("\r\n", "\n"); }
};

TEST_F(KpzFlash, EachModeTransfersTheFileAndLogsTheEchoes) {
    Modules({"class=25,addr=5", "class=24,addr=7", "class=0,addr=9"});
    const QByteArray file = KrlpFirmware(3);
    const QString path = WriteFile(file);
    struct Row {
        uint16_t mode;
        std::vector<uint8_t> commands;
        QByteArray log;
    } rows[] = {
        // enter, program (twice), post-flash, restart
        {3, {0x00, 0x03, 0x03, 0x06, 0x09}, LoggedLines(file)},
        // enter, compare (twice), restart: "Veryfied!" against what mode 3 programmed
        {4, {0x00, 0x04, 0x04, 0x09}, LoggedLines(file)},
        // enter, program (twice), compare after programming, post-flash, restart
        {5, {0x00, 0x03, 0x03, 0x05, 0x06, 0x09}, LoggedLines(file) + LoggedLines(file)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        const std::size_t before = Commands(Address).size();
        TKPZFlash& d = Dialog();
        Run(d, path, [&] {
            if (row.mode == 3) d.Button1Click();
            if (row.mode == 4) d.Button2Click();
            if (row.mode == 5) d.Button3Click();
        });
        std::vector<uint8_t> commands = Commands(Address);
        commands.erase(commands.begin(), commands.begin() + static_cast<long>(before));
        EXPECT_EQ(commands, row.commands);
        EXPECT_EQ(CompareLog(), row.log);
        EXPECT_EQ(Message(), QStringLiteral("Finished!"));
        EXPECT_EQ(d.GetStatusText(), QStringLiteral("Finished!"));
        EXPECT_EQ(Program(Address), DataLines(file));
        EXPECT_FALSE(InBootLoader(Address));
        EXPECT_TRUE(d.CloseBtn->isEnabled());
        // The module was marked on the map and the other modules were told they are logged on.
        EXPECT_EQ(registry->FindByName(QStringLiteral("KPZ 05"))->cursor, 1);
    }
    EXPECT_TRUE(Commands(7).empty());
}

TEST_F(KpzFlash, FilesWrittenBySrecCatProgramTheirImage) {
    Modules({"class=25,addr=5"});
    const QByteArray image = RandomImage(700);
    struct Row {
        int addressLength;
        bool crlf;
    } rows[] = {{3, false}, {4, true}};  // S37 with CR LF: lines of 80 characters
    for (const Row& row : rows) {
        SCOPED_TRACE(row.addressLength);
        QString error;
        const QByteArray file = SrecCat(image, 0x020000, row.addressLength, row.crlf, &error);
        ASSERT_FALSE(file.isEmpty()) << error.toStdString();
        TKPZFlash& d = Dialog();
        Run(d, WriteFile(file), [&] { d.Button1Click(); });
        EXPECT_EQ(Commands(Address).back(), 0x09);
        QByteArray programmed;
        OnBootLoader(Address, [&](hvsim::LineBootLoader& b, hvsim::SimModule&) {
            EXPECT_TRUE(b.PostFlashed());
            for (const auto& [address, byte] : b.Image()) {
                EXPECT_EQ(address, 0x020000u + programmed.size());
                programmed.append(static_cast<char>(byte));
            }
        });
        EXPECT_EQ(programmed, image);
    }
}

TEST_F(KpzFlash, AnEchoDifferingInOneCharacterSendsTheLineAgain) {
    Modules({"class=25,addr=5,bootcorrupt=2"});
    const QByteArray file = KrlpFirmware(2);
    TKPZFlash& d = Dialog();
    Run(d, WriteFile(file), [&] { d.Button1Click(); });
    EXPECT_EQ(Program(Address), DataLines(file));
    int chunks = 0;
    OnBootLoader(Address, [&](hvsim::LineBootLoader& b, hvsim::SimModule&) { chunks = b.Chunks(); });
    int once = 0;
    for (const QByteArray& line : file.split('\n'))
        if (!line.isEmpty()) once += static_cast<int>((line.size() + 1 + 5) / 6);
    EXPECT_EQ(chunks, once + 1);  // the first chunk of line 2 went twice
    EXPECT_EQ(CompareLog(), LoggedLines(file));
    EXPECT_EQ(d.GetStatusText(), QStringLiteral("Finished!"));
}

TEST_F(KpzFlash, ALastLineWithoutLineFeedEndsWithItsText) {
    Modules({"class=25,addr=5"});
    QByteArray file = KrlpFirmware(2);
    file.chop(2);  // no CR LF after the S8 record
    TKPZFlash& d = Dialog();
    Run(d, WriteFile(file), [&] { d.Button1Click(); });
    EXPECT_EQ(Commands(Address), (std::vector<uint8_t>{0x00, 0x03, 0x03, 0x06, 0x09}));
    EXPECT_EQ(Program(Address), DataLines(file));
    EXPECT_TRUE(CompareLog().endsWith(file.mid(file.lastIndexOf('\n') + 1)));
}

// The start-up connection meets a module waiting in its line-wise boot loader ([15 99]) and hands it
// to the dialog, which programs it; the module then runs its firmware and logs on again.
TEST_F(KpzFlash, StartUpHandOverOfAModuleInItsBootLoaderIsCompleted) {
    ASSERT_TRUE(bus.AddModule("class=0,addr=9"));
    ASSERT_TRUE(bus.AddModule("class=25,addr=5,boot=1"));
    platform::SetArguments({"hevoran", "wuf"});
    QDir().mkpath(settings.path() + "/tavr Morandik GmbH/Hevoran");
    {
        QFile cfg(THVMainForm::SettingsFilePath(QStringLiteral("can.cfg")));
        ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
        cfg.write("3\n0\n0\n125\n0\n0\n0\n0\n0\n");  // USB, line 0
    }
    auto form = std::make_unique<THVMainForm>();
    HVMainForm = form.get();
    form->ActivateTimer1->SetEnabled(false);
    auto hardware = std::make_unique<TCAN_HW_Dialog>();
    CAN_HW_Dialog = hardware.get();
    if (!KPVflash) KPVflash = new TKPVflash;
    const QByteArray file = KrlpFirmware(3);
    const QString path = WriteFile(file);
    int shown = 0;
    startup::Hooks hooks;
    hooks.bindDriver = [](const QString& name) { return new CCommunication(name.toStdString()); };
    hooks.showKpzFlash = [&] {
        ++shown;
        TKPZFlash& d = *KPZFlash;
        EXPECT_EQ(d.GetModuleId(), Id);
        EXPECT_EQ(d.GetInBootLoader(), 1);
        d.FormActivate();
        Run(d, path, [&] { d.Button1Click(); });
    };
    startup::SetHooks(hooks);
    InstallProgramSurroundings();  // the start-up connection reaches the firmware dialogs through them
    CCommunication* busTable = CanDriver;
    CanDriver = nullptr;  // the start-up connection binds the driver itself
    RunStartupConnection(*form);

    EXPECT_EQ(shown, 1);
    EXPECT_EQ(Commands(Address), (std::vector<uint8_t>{0x00, 0x03, 0x03, 0x06, 0x09}));  // the hand-over's enter
    EXPECT_EQ(Program(Address), DataLines(file));
    EXPECT_FALSE(InBootLoader(Address));
    EXPECT_EQ(KPZFlash->GetStatusText(), QStringLiteral("Finished!"));
    ASSERT_NE(form->Registry, nullptr);
    RealBus::TakeLogOns(*form->Registry, [&] { return form->Registry->FindByName(QStringLiteral("KPZ 05")); });
    EXPECT_NE(form->Registry->FindByName(QStringLiteral("KPZ 05")), nullptr);

    startup::SetHooks({});
    RemoveProgramSurroundings();
    delete form->Registry;
    form->Registry = nullptr;
    HVMainForm = nullptr;
    CAN_HW_Dialog = nullptr;
    CanDriver->ReInitCanSystem(0);
    delete CanDriver;
    CanDriver = busTable;
    CanDriver->InitCanEx(0, 125, nullptr, nullptr);
}

}  // namespace
