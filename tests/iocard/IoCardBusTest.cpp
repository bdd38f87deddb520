// The I/O card window through the real driver library on a virtual bus of this test process, against
// a simulated card of device class 4: the card logs on, a click on the map opens the window, a typed
// set value and the switching reach the card, the measured voltage follows on real timer ticks and a
// sequence file is sent.
#include "bus/CCommunication.h"
#include "bus/Cancom.h"
#include "bus_attachment.h"
#include "models/KeptMessages.h"
#include "models/ModelEnvironment.h"
#include "models/RequestLoop.h"
#include "module_factory.h"
#include "platform/CommandLine.h"
#include "platform/OperatorDialogs.h"
#include "platform/ProgramExit.h"
#include "platform/VclTimer.h"
#include "shell/Surroundings.h"
#include "shell/Tavrhvm.h"
#include "windows/Hvviset16ch.h"
#include "support/ProgramOnRealBus.h"

#include <QDir>
#include <QFile>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;

namespace {

class IoCardBus : public ProgramOnRealBus {
protected:
    void SetUp() override {
        EnterProgram();
        ASSERT_TRUE(bus.Open("iocard"));
        bus.WatchWrites([](uint32_t id) { return id == 0x218 || id == 0x21A; });
        ASSERT_TRUE(bus.AddModule("class=4,addr=3,channels=8,vnom=500,inom=1000"));
        OpenMainWindow();
        w = std::make_unique<THV815xxx>();
        HV815xxx = w.get();
        StartRegistry([this] { return reg->FindByName("FJU 03") != nullptr; });
    }
    void TearDown() override {
        if (w) {
            w->FormClose();
            w->SetModule(nullptr);
        }
        StopRegistry();
        HV815xxx = nullptr;
        w.reset();
        LeaveProgram();
    }

    std::unique_ptr<THV815xxx> w;
};

TEST_F(IoCardBus, OpenedFromTheMapSetSwitchedAndSequenceSent) {
    ASSERT_NE(reg->FindByName("FJU 03"), nullptr) << "the simulated card logged on";
    form->FormMouseDown(Qt::LeftButton, Qt::NoModifier, 70 * 3 + 120, 50);
    ASSERT_EQ(w->GetModule(), reg->FindByName("FJU 03")->modIOStd);
    EXPECT_EQ(w->MBox->currentText(), "FJU 03");
    form->LogOnTimer->SetEnabled(false);
    w->FormActivate();
    EXPECT_TRUE(w->Downloadtobuffer1->isVisible()) << "class 4 takes sequences";

    // Edit mode: 250 V typed into output 2 and Enter.
    w->ToolButton5Click();
    QLineEdit* vset = w->Panels[2]->Vset;
    w->SelectChannel(2);
    vset->setText("250");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(vset, &enter);
    EXPECT_TRUE(bus.SawWrite({0xA2, 0x61, 0xA8}));  // 25000 counts of 500 V

    // Hotkey mode: O switches the selected output on.
    w->ToolButton5Click();
    QKeyEvent on(QEvent::KeyPress, Qt::Key_O, Qt::NoModifier);
    QApplication::sendEvent(w.get(), &on);
    EXPECT_TRUE(bus.SawWrite({0xCC, 0x00, 0x04}));

    // Real ticks: the measured voltage of output 2 reaches the set value.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    double v = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        v = w->Panels[2]->Vmeas->text().trimmed().toDouble();
        if (v >= 249.0) break;
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_NEAR(v, 250.0, 1.0);
    EXPECT_EQ(w->Panels[2]->Status->text(), "On");
    EXPECT_EQ(w->StatusLabel3->text(), "FJU 03");

    // A sequence for the pair of output 2.
    const QString path = QDir(config.path()).filePath("seq.txt");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("1 1000 5\n");
    f.close();
    fileAnswer = path;
    w->Downloadtobuffer2Click();
    EXPECT_TRUE(bus.SawWrite({0xA2, 0x01, 0x03, 0xE8, 0x05}));
    EXPECT_TRUE(bus.SawWrite({0xB2}));
}

}  // namespace
