// The reset dialog's three buttons and the CAN hardware dialog's Save, on the program's own main
// window, hardware dialog and control windows, against the recording driver table: the bus-status
// check, the typed confirmations and what they send, the closing of the control windows, the
// registry deleted (modules logged off) and made anew, the timers afterwards and a failed
// reconnection.
#include "support/RecordingDriver.h"

#include "bus/Cancom.h"
#include "dialogs/Canhw.h"
#include "dialogs/Resetcan.h"
#include "bus/Startup.h"
#include "flash/Flashkpv.h"
#include "flash/Flashkpz.h"
#include "models/KeptMessages.h"
#include "models/RequestLoop.h"
#include "platform/Clock.h"
#include "platform/CommandLine.h"
#include "platform/OperatorDialogs.h"
#include "platform/ProgramExit.h"
#include "platform/VclTimer.h"
#include "shell/Surroundings.h"
#include "shell/Tavrhvm.h"
#include "windows/Hvviset8ch.h"
#include "windows/Hvviset8chf.h"
#include "windows/Hvvset16ch.h"
#include "windows/Hvvset16chflt.h"
#include "windows/Hvvset8chm.h"
#include "windows/Krlp_hv_channels.h"
#include "windows/Vmecanhviset12ch.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace {

constexpr uint16_t kLine = 1;  // the line of can.cfg: module requests and service messages
constexpr uint16_t kLineCommandId = kLine << 12;
constexpr uint16_t kServiceId = (kLine << 12) | 4;

// A failing connection call of the driver: the line then reports the status the test chose.
std::string* failureStatus = nullptr;
KlBool FailingInitCanEx(uint16_t, uint16_t, void*, char* name) {
    std::strcpy(name, "Hevoran");
    if (RecordingDriver::current && failureStatus) RecordingDriver::current->SetBusStatus(*failureStatus);
    return 0;
}

// The start-up connection frees the table it replaces, so each binding gets its own copy.
CCommunication* CopyOf(CCommunication& t, bool failing) {
    auto* c = new CCommunication;
    c->ConnectCANHw2Driver = t.ConnectCANHw2Driver;
    c->InitCanSystem = t.InitCanSystem;
    c->InitCanEx = failing ? FailingInitCanEx : t.InitCanEx;
    c->ReInitCanSystem = t.ReInitCanSystem;
    c->ReInitCanClient = t.ReInitCanClient;
    c->CanLogOnOff = t.CanLogOnOff;
    c->LogOnOff = t.LogOnOff;
    c->Write2Can = t.Write2Can;
    c->Write2CanEx = t.Write2CanEx;
    c->ReadfCan = t.ReadfCan;
    c->WriteReadfCan = t.WriteReadfCan;
    c->WriteReadRTRfCan = t.WriteReadRTRfCan;
    c->WriteReadfCanOpen = t.WriteReadfCanOpen;
    c->ReadfBuff = t.ReadfBuff;
    c->CanRcvEvnt = t.CanRcvEvnt;
    c->CanDelay = t.CanDelay;
    c->CanDelayUS = t.CanDelayUS;
    c->GetDLLVer = t.GetDLLVer;
    c->SetCanTimeOut = t.SetCanTimeOut;
    c->GetCanStatus = t.GetCanStatus;
    return c;
}

// A frame as the recording driver keeps it (the time text is not compared).
SentFrame Written(uint16_t id, std::vector<uint8_t> data) { return SentFrame{Call::Write, id, std::move(data), ""}; }

// A log-on [D8 status class] of module address a on the test's line.
uint16_t ModuleId(int address) { return static_cast<uint16_t>((kLine << 12) | 0x200 | (address << 3)); }

class Reset : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(config.isValid());
        InstallProgramSurroundings();
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        ClearKeptMessages();
        platform::SetArguments({"hevoran", "wuf"});
        form = std::make_unique<THVMainForm>();
        HVMainForm = form.get();
        form->ActivateTimer1->SetEnabled(false);
        hw = std::make_unique<TCAN_HW_Dialog>();
        CAN_HW_Dialog = hw.get();
        kpv = std::make_unique<TKPVflash>();
        KPVflash = kpv.get();
        kpz = std::make_unique<TKPZFlash>();
        KPZFlash = kpz.get();
        reset = std::make_unique<TResetDlg>();
        ResetDlg = reset.get();
        w831 = std::make_unique<THV831xxx>();
        HV831xxx = w831.get();
        w831f = std::make_unique<THV831xxxf>();
        HV831xxxf = w831f.get();
        w835 = std::make_unique<THV835xxx>();
        HV835xxx = w835.get();
        grid = std::make_unique<TKrlpChannels>();
        KrlpChannels = grid.get();
        w833 = std::make_unique<THV833xxx>();
        HV833xxx = w833.get();
        w834 = std::make_unique<THV834xxx>();
        HV834xxx = w834.get();
        w8323 = std::make_unique<THV832xx3>();
        HV832xx3 = w8323.get();

        CanDriver = CopyOf(driver.Table(), false);
        startup::Hooks hooks;
        hooks.bindDriver = [this](const QString&) { return CopyOf(driver.Table(), connectFails); };
        hooks.showHardwareDialog = [this] { ++hardwareDialogs; };
        hooks.showKpvFlash = [] {};
        hooks.showKpzFlash = [] {};
        startup::SetHooks(hooks);
        platform::SetWaitHook([this](int ms) { waits.push_back(ms); });
        platform::SetExitHook([this](int code) { exitCode = code; });
        platform::Script script;
        script.onMessage = [this](const platform::MessageRequest&) { return answer; };
        script.onInput = [this](const platform::InputRequest& r) {
            inputs.push_back(r);
            return typed;
        };
        platform::InstallScript(script);
        models::SetRetryPause([] {});
        // Every module answers its log-on requests: status 0x25, release 2.05.
        driver.SetResponder([](const SentFrame& f) -> std::optional<ScriptedReply> {
            if (f.data.empty()) return std::nullopt;
            if (f.data[0] == 0xC0) return ScriptedReply{{0xC0, 0x25}};
            if (f.data[0] == 0xE0) return ScriptedReply{{0xE0, 0, 0, 1, 0x02, 0x05}};
            return std::nullopt;
        });

        // Program start: can.cfg for a PEAK USB interface on line 1, one module logs on.
        QDir().mkpath(QFileInfo(THVMainForm::SettingsFilePath("can.cfg")).path());
        QFile f(THVMainForm::SettingsFilePath("can.cfg"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("3\n0\n0\n125\n0\n0\n0\n0\n1\n");
        f.close();
        driver.QueueReceived(ModuleId(5), {0xD8, 0x25, 0x00});
        form->ActivateTimer1Timer();
        ASSERT_NE(form->Registry, nullptr);
        ASSERT_EQ(form->Registry->Count(), 1);
        form->ReadStatTimer->SetEnabled(false);
        form->GesStatTimer->SetEnabled(true);  // the status timers run as after the first reading
        form->LogOnSlow->SetEnabled(true);
        driver.ClearSent();
        waits.clear();
        platform::ClearRecorded();
        reset->show();
    }
    void TearDown() override {
        for (QWidget* w : std::initializer_list<QWidget*>{w831.get(), w831f.get(), w835.get(), grid.get(), w833.get(),
                                                          w834.get(), w8323.get()})
            w->hide();
        delete form->Registry;
        form->Registry = nullptr;
        startup::SetHooks({});
        platform::SetWaitHook({});
        platform::ClearExitHook();
        platform::RemoveScript();
        models::SetRetryPause(nullptr);
        delete CanDriver;
        CanDriver = nullptr;
        HVMainForm = nullptr;
        CAN_HW_Dialog = nullptr;
        KPVflash = nullptr;
        KPZFlash = nullptr;
        ResetDlg = nullptr;
        HV831xxx = nullptr;
        HV831xxxf = nullptr;
        HV835xxx = nullptr;
        KrlpChannels = nullptr;
        HV833xxx = nullptr;
        HV834xxx = nullptr;
        HV832xx3 = nullptr;
        failureStatus = nullptr;
        RemoveProgramSurroundings();
    }

    // Every control window open, the two with a refresh timer refreshing.
    void OpenWindows() {
        for (QWidget* w : std::initializer_list<QWidget*>{w831.get(), w831f.get(), w835.get(), grid.get(), w833.get(),
                                                          w834.get(), w8323.get()})
            w->show();
        w831->TimerHVChRefresh->SetEnabled(true);
        w833->TimerHVChRefresh->SetEnabled(true);
        w834->TimerHVChRefresh->SetEnabled(true);
    }
    // Runs a button (or any handler); returns the exit code when the program was told to end.
    template <typename F>
    std::optional<int> Run(F f) {
        try {
            f();
        } catch (const platform::ExitRequested& e) {
            return e.code;
        }
        return std::nullopt;
    }
    // The data of the frames written to one identifier, in order.
    std::vector<std::vector<uint8_t>> WrittenTo(uint16_t id) const {
        std::vector<std::vector<uint8_t>> out;
        for (const SentFrame& f : driver.Sent(Call::Write))
            if (f.id == id) out.push_back(f.data);
        return out;
    }
    int Count(int ms) const {
        int n = 0;
        for (int w : waits) n += (w == ms);
        return n;
    }
    bool StatusRed() const {
        return form->StatLabel3->palette().color(QPalette::WindowText) == QColor(255, 0, 0);
    }
    // The module logs on again after the reconnection has deleted the registry.
    void ModuleLogsOnAgain() {
        driver.QueueReceived(ModuleId(5), {0xD8, 0x25, 0x00});
    }
    void ExpectReconnected(uint16_t lineCommandId, int modules = 1) {
        ASSERT_NE(form->Registry, nullptr);
        EXPECT_EQ(form->Registry->Count(), modules);
        EXPECT_TRUE(form->LogOnTimer->Enabled());
        EXPECT_TRUE(form->GesStatTimer->Enabled());
        EXPECT_TRUE(form->ReadStatTimer->Enabled());
        EXPECT_FALSE(form->LogOnSlow->Enabled());
        // The module was logged off before the new connection; line command 1 comes last.
        const std::vector<SentFrame> sent = driver.Sent();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back(), Written(lineCommandId, {0x01}));
        EXPECT_EQ(Count(1000), 2);  // the pause before the registry goes and the boot-loader wait
        EXPECT_FALSE(reset->isVisible());
    }

    QTemporaryDir config;
    RecordingDriver driver;
    std::unique_ptr<THVMainForm> form;
    std::unique_ptr<TCAN_HW_Dialog> hw;
    std::unique_ptr<TKPVflash> kpv;
    std::unique_ptr<TKPZFlash> kpz;
    std::unique_ptr<TResetDlg> reset;
    std::unique_ptr<THV831xxx> w831;
    std::unique_ptr<THV831xxxf> w831f;
    std::unique_ptr<THV835xxx> w835;
    std::unique_ptr<TKrlpChannels> grid;
    std::unique_ptr<THV833xxx> w833;
    std::unique_ptr<THV834xxx> w834;
    std::unique_ptr<THV832xx3> w8323;
    bool connectFails = false;
    int hardwareDialogs = 0;
    std::vector<int> waits;
    int exitCode = -1;
    platform::Answer answer = platform::Answer::Ok;
    std::optional<QString> typed;  // nullopt: the operator cancels the input box
    std::vector<platform::InputRequest> inputs;
};

TEST_F(Reset, DialogTexts) {
    EXPECT_EQ(reset->windowTitle(), "Reset dialog");
    EXPECT_EQ(reset->Label1->text(), "Press one of the three buttons for:");
    EXPECT_EQ(reset->Label2->text(), "Reset PC CAN: Re-initializing of the  PC CAN interface");
    EXPECT_EQ(reset->Label3->text(), "Reset HV: Hardware reset of the HV modules and the PC CAN interface");
    EXPECT_EQ(reset->Label4->text(),
              "Reset Crate: Hardware reset of the crates monitoring unit and the PC CAN interface");
    EXPECT_EQ(reset->Button1->text(), "RESET CAN PC");
    EXPECT_EQ(reset->Button2->text(), "Reset HV");
    EXPECT_EQ(reset->Button3->text(), "Reset Crate");
    // The tool button "Reset CAN" shows it modelessly.
    reset->hide();
    form->ToolButton8->click();
    EXPECT_TRUE(reset->isVisible());
    EXPECT_FALSE(reset->isModal());
}

TEST_F(Reset, ResetCanPcLogsOffReconnectsAndRestartsTheTimers) {
    OpenWindows();
    const QString oldName = form->Registry->Entry(0)->name;
    ModuleLogsOnAgain();
    EXPECT_FALSE(Run([&] { reset->Button1->click(); }));

    // The log-off of the old entry comes before anything of the new connection.
    // (The 16-channel KRLP window puts the line back into normal mode when it closes.)
    std::vector<SentFrame> sent = driver.Sent();
    std::erase_if(sent, [](const SentFrame& f) { return (f.id & 0x0FFF) == (kServiceId & 0x0FFF); });
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front().id & 0x0FFF, ModuleId(5) & 0x0FFF);
    EXPECT_EQ(WrittenTo(kServiceId), (std::vector<std::vector<uint8_t>>{{0xE0, 0x00}}));  // nothing else
    EXPECT_EQ(WrittenTo(kLineCommandId), (std::vector<std::vector<uint8_t>>{{0x01}}));
    ExpectReconnected(kLineCommandId);
    EXPECT_EQ(form->Registry->Entry(0)->name, oldName);
    EXPECT_EQ(form->StatLabel1->text(), "Hevoran is connected to tavrnet1 125 kbit/s on PEAK USB CAN!");
    EXPECT_EQ(form->StatLabel2->text(), "Bus status: ");
    EXPECT_EQ(form->StatLabel3->text(), "OK");

    // The channel windows are closed with their refresh stopped; the others stay as they were.
    for (QWidget* w : std::initializer_list<QWidget*>{w831.get(), w831f.get(), w835.get(), grid.get()})
        EXPECT_FALSE(w->isVisible()) << w->objectName().toStdString();
    EXPECT_FALSE(w831->TimerHVChRefresh->Enabled());
    EXPECT_TRUE(w833->isVisible());
    EXPECT_TRUE(w833->TimerHVChRefresh->Enabled());
    EXPECT_TRUE(w834->isVisible());
    EXPECT_TRUE(w8323->isVisible());
    EXPECT_TRUE(inputs.empty());  // no confirmation asked
}

TEST_F(Reset, ResetHvSendsTheRestartOnlyForTheExactText) {
    struct Case {
        std::optional<QString> typed;
        std::vector<std::vector<uint8_t>> service;
        int restartWaits;
    };
    const Case cases[] = {
        // Each ends with the normal mode the 16-channel KRLP window sends when it closes.
        {QString("RESET_HV"), {{0xC8}, {0xD0}, {0xE0, 0x00}}, 1},
        {QString("reset_hv"), {{0xCC}, {0xE0, 0x00}}, 0},
        {QString(""), {{0xCC}, {0xE0, 0x00}}, 0},
        {std::nullopt, {{0xCC}, {0xE0, 0x00}}, 0},  // Cancel
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed ? c.typed->toStdString() : std::string("<cancel>"));
        OpenWindows();
        reset->show();
        driver.ClearSent();
        waits.clear();
        inputs.clear();
        typed = c.typed;
        form->StatLabel3->setPalette(QPalette(QColor(255, 0, 0)));
        ModuleLogsOnAgain();
        EXPECT_FALSE(Run([&] { reset->Button2->click(); }));

        ASSERT_EQ(inputs.size(), 1u);
        EXPECT_EQ(inputs[0].caption, "Reset HV hardware / Reset CAN");
        EXPECT_EQ(inputs[0].prompt, "Type following string in order to reset of the HV modules: \"RESET_HV\"");
        EXPECT_EQ(inputs[0].defaultText, "");
        EXPECT_EQ(WrittenTo(kServiceId), c.service);
        EXPECT_EQ(Count(20), c.restartWaits);
        EXPECT_EQ(Count(3000), c.restartWaits);
        if (c.restartWaits) {
            // Enter configuration, 20 ms, restart, 3 s, then the registry goes (log-off after the restart).
            const std::vector<SentFrame> sent = driver.Sent();
            ASSERT_GE(sent.size(), 3u);
            EXPECT_EQ(sent[0], Written(kServiceId, {0xC8}));
            EXPECT_EQ(sent[1], Written(kServiceId, {0xD0}));
            EXPECT_EQ(waits[0], 20);
            EXPECT_EQ(waits[1], 3000);
        }
        EXPECT_EQ(WrittenTo(kLineCommandId), (std::vector<std::vector<uint8_t>>{{0x01}}));
        ExpectReconnected(kLineCommandId);
        EXPECT_FALSE(StatusRed());
        // All HV control windows are closed, their refresh stopped.
        for (QWidget* w : std::initializer_list<QWidget*>{w831.get(), w831f.get(), w835.get(), grid.get(),
                                                          w833.get(), w834.get(), w8323.get()})
            EXPECT_FALSE(w->isVisible()) << w->objectName().toStdString();
        EXPECT_FALSE(w831->TimerHVChRefresh->Enabled());
        EXPECT_FALSE(w833->TimerHVChRefresh->Enabled());
        EXPECT_FALSE(w834->TimerHVChRefresh->Enabled());
    }
}

TEST_F(Reset, ResetCrateSendsTwoLineCommandsBeforeAndOneAfter) {
    struct Case {
        std::optional<QString> typed;
        uint8_t second;
    };
    const Case cases[] = {{QString("RESET_CR"), 0x08}, {QString("reset_cr"), 0x04}, {std::nullopt, 0x04}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed ? c.typed->toStdString() : std::string("<cancel>"));
        reset->show();
        driver.ClearSent();
        waits.clear();
        inputs.clear();
        typed = c.typed;
        ModuleLogsOnAgain();
        EXPECT_FALSE(Run([&] { reset->Button3->click(); }));

        ASSERT_EQ(inputs.size(), 1u);
        EXPECT_EQ(inputs[0].caption, "Reset Crate hardware / Reset PC CAN");
        EXPECT_EQ(inputs[0].prompt, "Type following string in order to reset of the Crates: \"RESET_CR\"");
        EXPECT_EQ(WrittenTo(kLineCommandId), (std::vector<std::vector<uint8_t>>{{0x02}, {c.second}, {0x01}}));
        // [02] and the second command go out before the registry is deleted.
        const std::vector<SentFrame> sent = driver.Sent();
        ASSERT_GE(sent.size(), 2u);
        EXPECT_EQ(sent[0], Written(kLineCommandId, {0x02}));
        EXPECT_EQ(sent[1], Written(kLineCommandId, {c.second}));
        EXPECT_TRUE(WrittenTo(kServiceId).empty());
        ExpectReconnected(kLineCommandId);
    }
}

TEST_F(Reset, BusHeavyAllowsTheReset) {
    driver.SetBusStatus("BUSHEAVY");
    ModuleLogsOnAgain();
    EXPECT_FALSE(Run([&] { reset->Button1->click(); }));
    ExpectReconnected(kLineCommandId, 0);  // the scan reads no log-on from a heavily loaded bus
    EXPECT_EQ(form->StatLabel3->text(), "BUSHEAVY");
}

TEST_F(Reset, BadBusStatusSendsNothingShowsRedAndCloses) {
    for (const char* status : {"BUSOFF", "ILLHW", "BUSLIGHT"}) {
        for (int button = 1; button <= 3; ++button) {
            SCOPED_TRACE(std::string(status) + " button " + std::to_string(button));
            OpenWindows();
            reset->show();
            driver.SetBusStatus(status);
            driver.ClearSent();
            waits.clear();
            inputs.clear();
            typed = QString(button == 2 ? "RESET_HV" : "RESET_CR");
            TCANComunicator* before = form->Registry;
            form->StatLabel1->setText("Hevoran is connected");
            form->LogOnTimer->SetEnabled(true);
            form->GesStatTimer->SetEnabled(true);
            QPushButton* b = button == 1 ? reset->Button1 : button == 2 ? reset->Button2 : reset->Button3;
            EXPECT_FALSE(Run([&] { b->click(); }));

            EXPECT_TRUE(driver.Sent().empty());
            EXPECT_TRUE(inputs.empty());
            EXPECT_TRUE(waits.empty());
            EXPECT_EQ(form->Registry, before);
            EXPECT_EQ(form->StatLabel1->text(), "");
            EXPECT_EQ(form->StatLabel2->text(), "Bus status: ");
            EXPECT_EQ(form->StatLabel3->text(), status);
            EXPECT_TRUE(StatusRed());
            EXPECT_FALSE(reset->isVisible());
            EXPECT_TRUE(form->LogOnTimer->Enabled());
            EXPECT_TRUE(w831->isVisible());  // nothing closed
            EXPECT_TRUE(w831->TimerHVChRefresh->Enabled());
        }
    }
}

TEST_F(Reset, StatusIsReadOnTheLineOfTheDialogsEdit) {
    hw->CANline->setText("3");
    driver.SetBusStatus("BUSOFF");
    reset->Button1Click();
    ASSERT_FALSE(driver.StatusLines().empty());
    EXPECT_EQ(driver.StatusLines().back(), 3);
}

TEST_F(Reset, FailedReconnectionEndsAsTheStartUpConnectionDoes) {
    // Four failed attempts end the program.
    connectFails = true;
    std::string busOff = "BUSOFF";
    failureStatus = &busOff;
    EXPECT_EQ(Run([&] { reset->Button1Click(); }), startup::ConnectionFailedExitCode);
    EXPECT_EQ(exitCode, startup::ConnectionFailedExitCode);
    EXPECT_EQ(form->Registry, nullptr);
    EXPECT_TRUE(WrittenTo(kLineCommandId).empty());

    // "ILLHW" asks; Cancel closes the main window: no timer starts and no line command goes out.
    driver.SetBusStatus("OK");
    std::string illhw = "ILLHW";
    failureStatus = &illhw;
    answer = platform::Answer::Cancel;
    driver.ClearSent();
    reset->show();
    EXPECT_FALSE(Run([&] { reset->Button1Click(); }));
    // The main window's exit question follows; its Cancel keeps the program running.
    const auto& boxes = platform::Recorded();
    ASSERT_GE(boxes.size(), 2u);
    EXPECT_EQ(boxes[boxes.size() - 2].caption, "No driver found for CAN device!");
    EXPECT_EQ(boxes.back().text, "Program terminate with voltage ramping to zero?");
    EXPECT_EQ(form->Registry, nullptr);
    EXPECT_FALSE(form->LogOnTimer->Enabled());
    EXPECT_FALSE(form->GesStatTimer->Enabled());
    EXPECT_FALSE(form->ReadStatTimer->Enabled());
    EXPECT_TRUE(driver.Sent(Call::Write).empty());
    EXPECT_EQ(form->StatLabel3->text(), "ILLHW");
    EXPECT_FALSE(reset->isVisible());
}

TEST_F(Reset, HardwareSaveWritesTheSettingsAndReconnectsWithThem) {
    OpenWindows();
    reset->hide();
    hw->HwTypBox->setCurrentRow(4);  // PEAK PCI CAN
    hw->BtrRate->setEditText("250");
    hw->CANline->setText("2");
    ModuleLogsOnAgain();
    EXPECT_FALSE(Run([&] { hw->SaveClick(); }));

    QFile f(THVMainForm::SettingsFilePath("can.cfg"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("4\n0\n0\n250\n0\n0\n0\n0\n2\n"));
    // The connection takes the dialog's line and bit rate; the line command goes to the new line
    // while the modules stay on the line read at program start.
    EXPECT_EQ(form->StatLabel1->text(), "Hevoran is connected to tavrnet2 250 kbit/s on PEAK PCI CAN!");
    EXPECT_EQ(hw->GetCanLine(), kLine);
    ASSERT_FALSE(driver.StatusLines().empty());
    EXPECT_EQ(driver.StatusLines().back(), 2);
    ExpectReconnected(static_cast<uint16_t>(2 << 12));
    EXPECT_FALSE(w831->isVisible());
    EXPECT_EQ(hardwareDialogs, 0);
}

TEST_F(Reset, HardwareSaveWithABadBusStatusKeepsTheConnectionAndItsTimers) {
    form->LogOnTimer->SetEnabled(true);
    form->GesStatTimer->SetEnabled(true);
    TCANComunicator* before = form->Registry;
    driver.SetBusStatus("BUSOFF");
    EXPECT_FALSE(Run([&] { hw->SaveClick(); }));
    EXPECT_TRUE(QFile::exists(THVMainForm::SettingsFilePath("can.cfg")));
    EXPECT_EQ(form->Registry, before);
    EXPECT_TRUE(driver.Sent().empty());
    EXPECT_TRUE(StatusRed());
    // The timers Save stopped run again: the program keeps serving the modules it has.
    EXPECT_TRUE(form->LogOnTimer->Enabled());
    EXPECT_TRUE(form->GesStatTimer->Enabled());

    // Timers that were off stay off.
    form->LogOnTimer->SetEnabled(false);
    form->GesStatTimer->SetEnabled(false);
    EXPECT_FALSE(Run([&] { hw->SaveClick(); }));
    EXPECT_FALSE(form->LogOnTimer->Enabled());
    EXPECT_FALSE(form->GesStatTimer->Enabled());
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
