// The refresh of the KRLP panel windows against simulated modules: which channel each tick
// handles and in which panel, hidden panels, the class-20 view, status texts and marks, percent
// texts, typed fields left alone, the record file, and the program's KRLP surroundings bound to
// the windows (status events, the communication error).
#include "PanelFixture.h"

#include <QFile>

namespace {

// Runs the same refresh in both views of a class-20 module and checks the two mappings between
// panel and channel, which count from 0.
TEST_F(PanelTest, Class20CyclesOverEightChannelsOrTheZeroToThreeAndEightToElevenView) {
    CHVMod24f* m = AddModule("class=20,addr=5,vnom=3000,inom=3000");
    w8->SetModule(m);
    // Fires one tick at a time and reads the model's channel after each, so the result is the
    // exact order in which channels were handled.
    auto channels = [&](int ticks) {
        std::vector<int> seen;
        for (int i = 0; i < ticks; ++i) {
            w8->TimerHVChRefresh->Fire();
            seen.push_back(m->GetChannel());  // the refresh leaves the cursor on its channel
        }
        return seen;
    };
    // Channels 0 to 7; the module's channels 8 to 11 are never handled.
    EXPECT_EQ(channels(10), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 0, 1}));
    EXPECT_EQ(w8->Panels[4]->ChLabel->text(), QStringLiteral("Channel 4"));

    // The button's text names the view the next click leads to, not the one now shown.
    w8->N15Click();
    EXPECT_EQ(w8->N15->text(), QStringLiteral("Display channel 0 to 7"));
    // The ten ticks above stopped after channel 1, so the cursor goes back to 0 to make the new
    // cycle start at its first channel.
    w8->SetRefreshCursor(0);
    EXPECT_EQ(channels(9), (std::vector<int>{0, 1, 2, 3, 8, 9, 10, 11, 0}));
    // Panels 5 to 8 show channels 8 to 11 and say so.
    EXPECT_EQ(w8->Panels[4]->ChLabel->text(), QStringLiteral("Channel 8"));
    EXPECT_EQ(w8->Panels[7]->ChLabel->text(), QStringLiteral("Channel 11"));
    // In this view the upper four panels are shifted by four: panel 5 shows channel 5 + 4 = 9.
    // Channel 5 itself has no panel, hence -1.
    EXPECT_EQ(w8->ChannelOfPanel(5), 9);
    EXPECT_EQ(w8->PanelOfChannel(10), 6);
    EXPECT_EQ(w8->PanelOfChannel(5), -1);
    w8->N15Click();
    EXPECT_EQ(w8->N15->text(), QStringLiteral("Display channel 0 to 3 and 8 to 11"));
}

// Uses modules with fewer channels than their window has panels, 6 of 8 and 12 of 16, so both
// hiding and record length must follow the module and not the window.
TEST_F(PanelTest, PanelsAboveTheChannelCountHideAndRecordLinesHoldTheModulesChannels) {
    CHVMod24f* m6 = AddModule("class=24,addr=6,channels=6,vnom=3000,inom=3000");
    CHVMod24f* m12 = AddModule("class=21,addr=7,channels=12,vnom=3000,inom=3000");
    w8->SetModule(m6);
    w16->SetModule(m12);
    for (auto [window, channels] : {std::pair<ModuleControlWindow*, int>{w8.get(), 6}, {w16.get(), 12}}) {
        SCOPED_TRACE(channels);
        const QString path = config.filePath(QStringLiteral("record%1.txt").arg(channels));
        fileAnswer = path;
        window->Statistic1Click();
        window->ToolButton16Click();
        ASSERT_TRUE(window->Record().IsOpen());
        window->SetRecordInterval(1);  // a line at the end of every cycle
        // Stops one tick short of a full cycle: with 6 channels, five ticks handle channels 0 to
        // 4, and panel 4 must be visible. The sixth tick ends the cycle, after which panels 6 and
        // 7 must be hidden and the record line is due.
        Ticks(*window, channels - 1);
        EXPECT_FALSE(window->Panels[static_cast<size_t>(channels - 2)]->isHidden());
        Ticks(*window, 1);
        for (size_t p = 0; p < window->Panels.size(); ++p)
            EXPECT_EQ(window->Panels[p]->isHidden(), int(p) >= channels) << p;
        window->Statistic1Click();  // closes the file
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        // Splitting text that ends in a newline yields an empty last element, so two elements mean
        // exactly one line. For 6 channels that line holds 6 * 4 + 2 = 26 semicolons, for 12
        // channels 50.
        ASSERT_EQ(lines.size(), 2);  // one line and its end
        // Per channel Vmeas, time, Imeas, time; then the temperature and its time.
        EXPECT_EQ(lines[0].count(';'), channels * 4 + 2) << lines[0].constData();
    }
}

TEST_F(PanelTest, StatusTextsFollowTheLaterRuleAndColourTheField) {
    struct Case {
        bool sixteen;
        uint16_t status, control;
        const char* text;
        int colour;  // -1 off colour, -2 unchanged
    };
    // Several bits are set together to fix which one wins: 0x2048 holds 0x2000, 0x0040 and 0x0008,
    // and must read Trip rather than On. The last two rows have an empty status word, so there the
    // control word alone decides between On and Off.
    const Case cases[] = {
        {false, 0x2048, 0x0008, "Trip", ModuleControlWindow::kRed},
        {false, 0x0020, 0x0000, "EMCY", -1},
        {false, 0x0088, 0x0008, "Voltage ctrl", ModuleControlWindow::kLime},
        {false, 0x00C8, 0x0008, "On", ModuleControlWindow::kLime},  // CC and CV at once: neither
        {false, 0x1000, 0x0008, "INHIBIT", ModuleControlWindow::kRed},
        {false, 0x8010, 0x0000, "Ramp", ModuleControlWindow::kRed},
        {true, 0x2048, 0x0008, "Trip", ModuleControlWindow::kRed},
        {true, 0x0800, 0x0000, "VBound error", ModuleControlWindow::kRed},
        {true, 0x0400, 0x0008, "CBound error", ModuleControlWindow::kRed},
        {true, 0x0000, 0x0008, "On", -2},
        {true, 0x0000, 0x0000, "Off", -1},
    };
    for (const Case& c : cases) {
        // Starts at a value that is neither -1 nor -2, so a StatusText that left the colour unset
        // would fail the rows expecting those.
        int colour = 0;
        const QString text = c.sixteen ? THV831xxxf::StatusText(c.status, c.control, &colour)
                                       : THV835xxx::StatusText(c.status, c.control, &colour);
        EXPECT_EQ(text, QString::fromLatin1(c.text)) << c.sixteen << ' ' << std::hex << c.status;
        EXPECT_EQ(colour, c.colour) << c.sixteen << ' ' << std::hex << c.status;
    }

    // Through the window: a channel in current control with a trip, and its CC mark.
    CHVMod24f* m = AddModule("class=24,addr=5,channels=8,vnom=3000,inom=3000");
    w8->SetModule(m);
    // The status is raised on channel 1 only. It takes two ticks to reach that channel, and panel
    // 0 then serves as the check that the mark does not spread.
    Simulated(5).RaiseChannelStatus(1, hvsim::KrlpModule::kChConstantCurrent | hvsim::KrlpModule::kChTrip);
    Ticks(*w8, 2);
    EXPECT_EQ(w8->Panels[1]->Status->text(), QStringLiteral("Trip"));
    EXPECT_EQ(w8->Panels[1]->StatusBackground(), QColor(Qt::red));
    EXPECT_TRUE(ChannelPanel::MarkSet(w8->Panels[1]->CC));
    EXPECT_FALSE(ChannelPanel::MarkSet(w8->Panels[1]->CV));
    EXPECT_FALSE(ChannelPanel::MarkSet(w8->Panels[0]->CC));
}

// Follows percent mode through the window, the program's surroundings and the simulated module,
// which must agree, and then back out of it.
TEST_F(PanelTest, PercentModeShowsAndTakesSetValuesInPercentOfFullScale) {
    Arguments({"", "", "qax"});
    CHVMod24f* m = AddModule("class=24,addr=5,channels=8,vnom=3000,inom=3000");
    w8->SetModule(m);
    w8->ToolButton14Click();
    EXPECT_TRUE(w8->PercentMode());
    EXPECT_EQ(w8->DisplayState(), 3);
    EXPECT_TRUE(Krlp().PercentMode(ProgramWindow::KrlpPanel));  // what the model's Retry asks
    ASSERT_TRUE(Simulated(5).PercentMode());

    ClearSent();
    w8->SetVoltageFromText(QStringLiteral("1"), 0);
    // One percent goes out as the float 83886, bytes 47 A3 D7 00, after 41 00 00 for item 0 and
    // channel 0. The identifier 0x228 is address 5 shifted by three plus 0x200.
    EXPECT_EQ(Writes(), (std::vector<SentFrame>{ChannelFloat(0x228, 0x00, 0, 83886.0f)}));
    Ticks(*w8, 1);
    bool ok = false;
    EXPECT_NEAR(w8->Panels[0]->Vset->text().toDouble(&ok), 1.0, 1e-3) << w8->Panels[0]->Vset->text().toStdString();
    EXPECT_TRUE(ok);

    w8->ToolButton14Click();
    EXPECT_FALSE(w8->PercentMode());
    EXPECT_EQ(w8->DisplayState(), 4);
    EXPECT_FALSE(Simulated(5).PercentMode());
}

TEST_F(PanelTest, AFieldBeingTypedInKeepsItsTextWhileTheRestRefreshes) {
    CHVMod24f* m = AddModule("class=21,addr=5,channels=16,vnom=3000,inom=3000");
    w16->SetModule(m);
    Ticks(*w16, 16);
    w16->ToggleHotkeys();  // edit mode
    QLineEdit* vset = w16->Panels[2]->Vset;
    vset->setText(QStringLiteral("12.5"));
    // Must come after setText, which clears the modified flag of a QLineEdit.
    vset->setModified(true);
    // This field is not marked as modified, yet its text must stay as well. Vmeas is emptied
    // instead, so that only a refresh of panel 2 can fill it again.
    w16->Panels[2]->Vbound->setText(QStringLiteral("bound"));
    w16->Panels[2]->Vmeas->clear();
    Ticks(*w16, 16);
    EXPECT_EQ(vset->text(), QStringLiteral("12.5"));
    EXPECT_EQ(w16->Panels[2]->Vbound->text(), QStringLiteral("bound"));
    EXPECT_FALSE(w16->Panels[2]->Vmeas->text().isEmpty());
    EXPECT_FALSE(w16->Panels[2]->Status->text().isEmpty());
}

// Only the eight-channel window has a module and ticks, yet the event text must appear in both.
// Identifier 0x028 is 5 << 3, which is where the device number 5 in the text comes from.
TEST_F(PanelTest, ModuleStatusEventsReachBothPanelWindowsInRed) {
    CHVMod24f* m = AddModule("class=24,addr=5,channels=8,vnom=3000,inom=3000");
    w8->SetModule(m);
    driver.QueueBuffered(0x028, {0xC0, 0x25, 0x40});
    Ticks(*w8, 1);
    for (ModuleControlWindow* w :
         {static_cast<ModuleControlWindow*>(w8.get()), static_cast<ModuleControlWindow*>(w16.get())}) {
        EXPECT_EQ(w->StatusLabel1->text(), QString::fromUtf8("Temperature greater than 55\u00B0C at CAN device 5"));
        EXPECT_EQ(w->StatusLabel1->palette().color(QPalette::WindowText), QColor(Qt::red));
    }
    // A one-byte [C0] is no status event.
    w8->StatusLabel1->clear();
    driver.QueueBuffered(0x028, {0xC0});
    Ticks(*w8, 1);
    EXPECT_TRUE(w8->StatusLabel1->text().isEmpty());
}

TEST_F(PanelTest, ACommunicationErrorStopsThePanelWindowsRefreshWhileTheOperatorIsAsked) {
    CHVMod24f* m = AddModule("class=24,addr=5,channels=8,vnom=3000,inom=3000");
    // Moves the model to address 9 while the simulated module stays at 5, so its requests go
    // unanswered.
    m->SetModuleId(static_cast<uint16_t>(9 << 3));  // no module answers there
    w8->SetModule(m);
    w8->TimerHVChRefresh->SetEnabled(true);
    w16->TimerHVChRefresh->SetEnabled(true);
    // The timers are sampled inside the message callback, since they run again once the operator
    // has answered. If the box never came up the vector would stay empty and the comparison would
    // fail too.
    std::vector<bool> runningWhileAsked;
    onMessage = [&](const platform::MessageRequest& r) {
        if (r.text == QLatin1String("Communication error!"))
            runningWhileAsked = {w8->TimerHVChRefresh->Enabled(), w16->TimerHVChRefresh->Enabled()};
    };
    // Ignore lets the tick finish; with Retry the module would stay silent and the question could
    // come again.
    messageAnswer = platform::Answer::Ignore;
    Ticks(*w8, 1);
    EXPECT_EQ(runningWhileAsked, (std::vector<bool>{false, false}));
    EXPECT_TRUE(w8->TimerHVChRefresh->Enabled());
    EXPECT_TRUE(w16->TimerHVChRefresh->Enabled());
}

}  // namespace

namespace {

// Checks the text of the second line first and then the gestures: the middle button opens it over
// the nominal field and the left button closes it.
TEST_F(PanelTest, Class28ShowsTheNegativeEndOnASecondNominalLineThatTheMiddleButtonOpens) {
    CHVMod24f* m = AddModule("class=28,addr=5,channels=8,vnom=1000,inom=3000");
    w8->SetModule(m);
    Ticks(*w8, 1);
    ChannelPanel* p = w8->Panels[0];
    ASSERT_FALSE(p->Vnom->text().isEmpty());
    EXPECT_EQ(p->VnomLine2->text(), QLatin1Char('-') + p->Vnom->text());  // -1000 V
    EXPECT_FALSE(p->InomLine2->text().isEmpty());
    EXPECT_FALSE(p->SecondLineShown(p->Vnom));
    w8->PanelMouseMove(0, p->Vnom, Qt::MiddleButton);
    EXPECT_TRUE(p->SecondLineShown(p->Vnom));
    w8->PanelMouseMove(0, p->Vnom, Qt::LeftButton);
    EXPECT_FALSE(p->SecondLineShown(p->Vnom));
    // Other classes have no second line, and with the service switch the gestures do nothing.
    Arguments({"", "", "qax"});
    // A new window is built because w8 was constructed in SetUp without the switch. It holds the
    // same model, which the fixture keeps alive beyond this local window.
    THV835xxx service;
    service.SetModule(m);
    service.PanelMouseMove(0, service.Panels[0]->Vnom, Qt::MiddleButton);
    EXPECT_FALSE(service.Panels[0]->SecondLineShown(service.Panels[0]->Vnom));
}

}  // namespace
