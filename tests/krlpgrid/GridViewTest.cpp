// What the channel grid shows: rows, titles and size by class and mode, the refresh of every
// column, the status column and the cell colours, the percent display, painting without bus
// traffic, and what the program's surroundings reach of the grid.
#include "GridFixture.h"

#include <QPixmap>

using namespace krlpgrid;

namespace {

// Four modules at different addresses are bound to the same window in turn, so each turn also
// checks that the activation inside Bind replaces the rows, titles and height left by the module
// before. Row 0 is the header, so n channels take n + 1 rows.
TEST_F(GridTest, RowsTitlesAndHeightByClassAndChannelCount) {
    struct Case {
        const char* spec;
        int rows;
        int height;
        const char* current;
    };
    // The expected heights grow by 24 per row up to a cap of 769: 5 rows give 344 and 17 rows give
    // 344 + 12 * 24 = 632. By the same rule 25 rows would need 824 and 33 rows 1016, so both end
    // at 769.
    for (const Case& c : {Case{"class=28,addr=5,channels=4", 5, 344, "Itrip (mA) "},
                          Case{"class=27,addr=6,channels=32", 33, 769, "Iset (mA) "},
                          Case{"class=29,addr=7,channels=24", 25, 769, "Itrip (mA) "},
                          Case{"class=21,addr=8,channels=16", 17, 632, "Itrip (mA) "}}) {
        SCOPED_TRACE(c.spec);
        Bind(c.spec);
        EXPECT_EQ(w->Cells()->RowCount(), c.rows);
        EXPECT_EQ(w->height(), c.height);
        EXPECT_EQ(w->Cell(ColIset, 0), c.current);
        // Channels count from 0 below the header, so the last row carries channel rows - 2: with 5
        // rows, row 4 reads "CH 3".
        EXPECT_EQ(w->Cell(ColLabel, c.rows - 1), QStringLiteral("CH %1").arg(c.rows - 2));
        EXPECT_TRUE(w->TimerHVChRefresh->Enabled());
        EXPECT_EQ(w->TimerHVChRefresh->Interval(), 40);
        EXPECT_TRUE(w->WindowShown());
    }
    EXPECT_EQ(w->Cell(ColVset, 0), "Vset (V) ");
    EXPECT_EQ(w->Cell(ColInominal, 0), "Inominal (mA) ");
    EXPECT_EQ(w->Cell(ColStatus, 0), "Status");
    EXPECT_EQ(w->Cell(ColCc, 0), "CC");

    // Another resolution class: kV and µA.
    KiloVoltsMicroAmperes(70);
    // The resolution text is read before Bind because the activation inside Bind sets the titles
    // that are checked next.
    Bind("class=70,addr=9,channels=8");
    EXPECT_EQ(w->Cell(ColVmeas, 0), "Vmeas (kV) ");
    EXPECT_EQ(w->Cell(ColImeas, 0), QString::fromUtf8("Imeas (\u00b5A) "));

    w->FormClose();
    EXPECT_FALSE(w->WindowShown());
    EXPECT_FALSE(w->TimerHVChRefresh->Enabled());
}

// The simulated module has 32 channels but reports 40. The box already appears during Bind, and
// neither a refresh cycle nor a second activation for the same module may add another.
TEST_F(GridTest, AModuleWithMoreThan32ChannelsIsShownWith32AndTheOperatorIsTold) {
    Bind("class=70,addr=5,channels=32,reportchannels=40");
    EXPECT_EQ(w->Cells()->RowCount(), 33);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains("40 channels"));
    Cycle();
    w->FormActivate();
    EXPECT_EQ(boxes.size(), 1u) << "told once for the module";
}

TEST_F(GridTest, EveryColumnRefreshesFromItsChannel) {
    hvsim::KrlpModule& s = Bind("class=27,addr=5,channels=4,vnom=3000,inom=3000");
    CHVMod24f& m = *Model();
    m.SelectChannel(1);
    // The model takes volts and amperes while this class shows V and mA, so 0.002 A becomes
    // "2.00000" and 0.0001 A becomes "0.10000". The spec's inom counts in µA: 3000 appears as
    // "3.00000" mA.
    ValueCellF v;
    v.value = 1000;
    m.SetVset(v);
    v.value = 5;
    m.SetVbounds(v);
    v.value = 0.002f;
    m.SetIset(v);
    v.value = 0.0001f;
    m.SetIbounds(v);
    ValueCell16 on;
    on.value = 0x0008;
    m.SetChannelControl(on);
    sim.Sync();
    // The simulated clock moves on 100 s so that the output has reached its set value before the
    // cycle reads it; Vmeas is expected to equal Vset, not a value on the ramp.
    sim.Advance(std::chrono::seconds(100));
    Cycle();

    EXPECT_EQ(w->Cell(ColVset, 2), "1000.00");
    EXPECT_EQ(w->Cell(ColVmeas, 2), "1000.00");
    EXPECT_EQ(w->Cell(ColVbounds, 2), "5.00");
    EXPECT_EQ(w->Cell(ColVnominal, 2), "3000.00");
    EXPECT_EQ(w->Cell(ColIset, 2), "2.00000");
    EXPECT_EQ(w->Cell(ColImeas, 2), "0.01000");  // 10 µA: above the fine range
    EXPECT_EQ(w->Cell(ColIbounds, 2), "0.10000");
    EXPECT_EQ(w->Cell(ColInominal, 2), "3.00000");
    EXPECT_EQ(w->Cell(ColStatus, 2), "Voltage ctrl");
    // The control mode is the one of the channel refreshed last.
    w->ResetRefreshCursor();
    // One Fire refreshes one channel, and the reset cursor makes channel 0 the next. The text
    // belongs to the window, not to a row, so it is empty after channel 0 and filled again by the
    // second Fire, which reads channel 1.
    w->TimerHVChRefresh->Fire();
    EXPECT_EQ(w->ControlModeText, "") << "channel 0 is off";
    w->TimerHVChRefresh->Fire();
    EXPECT_EQ(w->ControlModeText, "Voltage ctrl");
    // Channel 0 is off at 0 V: its current in the fine range of class 27.
    EXPECT_EQ(w->Cell(ColImeas, 1), QString::fromUtf8("0.000000 \u00b5A"));
    EXPECT_EQ(w->Cell(ColStatus, 1), "Off");
    EXPECT_EQ(w->SafetyL->text(), "Safety loop is closed");
    EXPECT_EQ(w->RampV->text(), "10.00000");
    EXPECT_EQ(w->RampI->text(), "10.00000");
    EXPECT_EQ(w->ToolButton1->toolTip(), "Kill disable!");

    // The safety loop opens; the module's kill is enabled.
    hvsim::Output out;
    // The change is made in the simulated module only; the grid learns of it through the reads of
    // the following Cycle, as it does for the kill enable set through the model.
    s.SetSafetyLoopOpen(true, out);
    m.SetKillEnable(1);
    Cycle();
    EXPECT_EQ(w->SafetyL->text(), "Safety loop is open");
    EXPECT_EQ(w->ToolButton1->toolTip(), "Kill enable!");
    EXPECT_EQ(w->ToolButton1->property("imageIndex").toInt(), 19);
}

TEST_F(GridTest, WhileEditingTheSetValuesAreWrittenOnceAfterActivationAndTheBoundsNotAtAll) {
    Bind("class=24,addr=5,channels=2,vnom=3000,inom=3000");
    CHVMod24f& m = *Model();
    // Writes to channel 0 through the model, past the grid, so row 1 can change only when a
    // refresh copies the values into it.
    auto set = [&](float vset, float vbounds) {
        m.SelectChannel(0);
        ValueCellF v;
        v.value = vset;
        m.SetVset(v);
        v.value = vbounds;
        m.SetVbounds(v);
    };
    set(100, 7);
    // Editing has to be armed before the first Cycle. A cycle run earlier would use up the one
    // write after the activation and would also fill the bounds cell, which is expected to stay
    // empty.
    SelectCell(ColVset, 1);
    ASSERT_TRUE(w->EditingArmed());
    Cycle();
    EXPECT_EQ(w->Cell(ColVset, 1), "100.00") << "once after the activation";
    EXPECT_EQ(w->Cell(ColVbounds, 1), "");
    set(200, 8);
    Cycle();
    EXPECT_EQ(w->Cell(ColVset, 1), "100.00");
    EXPECT_EQ(w->Cell(ColVbounds, 1), "");
    // Vmeas takes no editor, so selecting it disarms editing. The next cycle then brings in both
    // values that were held back, 200 V and the bound of 8 V.
    SelectCell(ColVmeas, 1);
    ASSERT_FALSE(w->EditingArmed());
    Cycle();
    EXPECT_EQ(w->Cell(ColVset, 1), "200.00");
    EXPECT_EQ(w->Cell(ColVbounds, 1), "8.00");
}

TEST_F(GridTest, Class43HasNoBoundsAndFineCurrentsPrintSixDecimals) {
    Bind("class=43,addr=5,channels=7");
    // The "x" is a marker: any refresh that wrote this cell, even with an empty text, would
    // replace it.
    w->Cells()->SetCell(ColVbounds, 1, "x");
    Clear();
    Cycle();
    EXPECT_EQ(w->Cell(ColVbounds, 1), "x");
    // All frames are searched, reads included, because the refresh must not even ask for the
    // bounds. The size is tested first since a request can be a single byte, as the read of the
    // module's Vmax is.
    for (const SentFrame& f : driver.Sent())
        EXPECT_FALSE(f.data.size() >= 2 && f.data[0] == 0x41 && (f.data[1] == 0x04 || f.data[1] == 0x05)) << f;

    EXPECT_EQ(TKrlpChannels::FineCurrentText(0.0000123), QString::fromUtf8("0.000012 \u00b5A"));
    EXPECT_EQ(TKrlpChannels::FineCurrentText(-1.5), QString::fromUtf8("-1.500000 \u00b5A"));
}

TEST_F(GridTest, StatusColumnByStatusAndControlWords) {
    struct Case {
        uint16_t status;
        uint16_t control;
        uint8_t cls;
        const char* text;
        const char* mode;
    };
    // Rows with several bits set fix which text wins. 0x6000 gives Trip over the limit error of
    // 0x4000, 0x3010 gives Ramp although the trip and inhibit bits are set, and 0x3030 gives EMCY
    // over Ramp. The control mode is worked out separately, so 0x4080 shows an error in the status
    // cell and still reports voltage control. For class 90 the bits 0x0002 and 0x0004 choose the
    // text, and 0x0008 does not produce "On".
    const Case cases[] = {
        {0x0000, 0x0008, 27, "On", ""},
        {0x0000, 0x0000, 27, "Off", ""},
        {0x0080, 0x0008, 27, "Voltage ctrl", "Voltage ctrl"},
        {0x0040, 0x0008, 27, "Current ctrl", "Current ctrl"},
        {0x00C0, 0x0008, 27, "On", "Current ctrl"},  // both: no control text, the CC cell coloured
        {0x00C0, 0x0000, 27, "Off", "Current ctrl"},
        {0x4080, 0x0008, 27, "CLimit error", "Voltage ctrl"},
        {0x6000, 0x0008, 27, "Trip", ""},
        {0x3010, 0x0008, 27, "Ramp", ""},
        {0x3030, 0x0008, 27, "EMCY", ""},
        {0x1000, 0x0008, 27, "INHIBIT", ""},
        {0x0000, 0x0006, 90, "ExternalRippleMeas", ""},
        {0x0000, 0x0002, 90, "RippleMeas", ""},
        {0x0000, 0x0004, 90, " ExternalMeas", ""},
        {0x0000, 0x0008, 90, "Off", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const TKrlpChannels::StatusTexts t = TKrlpChannels::StatusCellTexts(c.status, c.control, c.cls);
        EXPECT_EQ(t.status, c.text);
        EXPECT_EQ(t.controlMode, c.mode);
    }
}

TEST_F(GridTest, CellColoursComeFromWhatTheRefreshRead) {
    // The model is used alone, without window or module: Look decides from the stored texts, row
    // words and selected row, so painting needs nothing from the bus.
    TKrlpGridModel model;
    model.SetRowCount(4);
    model.SetSelectedRow(2);
    const QColor title(224, 224, 224), silver(192, 192, 192), aqua(0, 255, 255), white(255, 255, 255),
        yellow(255, 255, 0), lime(0, 255, 0), red(255, 0, 0), black(0, 0, 0);
    EXPECT_EQ(model.Look(ColLabel, 0).brush, title);
    EXPECT_EQ(model.Look(ColLabel, 2).brush, silver);
    EXPECT_EQ(model.Look(ColLabel, 1).brush, title);
    EXPECT_EQ(model.Look(ColVset, 0).brush, title);
    EXPECT_EQ(model.Look(ColVset, 2).brush, aqua);
    EXPECT_EQ(model.Look(ColInominal, 1).brush, white);

    struct Status {
        const char* text;
        uint16_t word;
        QColor brush;
    };
    // Text and word both count. "Off" is yellow even though its word has 0x0008 set, and "On"
    // turns from yellow to lime only when that bit is present.
    for (const Status& s : {Status{"Off", 0x0008, yellow}, Status{"On", 0x0000, yellow}, Status{"On", 0x0008, lime},
                            Status{"Current ctrl", 0x0048, lime}, Status{"Trip", 0x2008, red},
                            Status{"INHIBIT", 0x1008, white}}) {
        SCOPED_TRACE(s.text);
        model.SetCell(ColStatus, 1, s.text);
        model.SetRowWords(1, s.word, 0);
        EXPECT_EQ(model.Look(ColStatus, 1).brush, s.brush);
    }
    // The control mode of the channel refreshed last colours the CV and CC cells of every row.
    model.SetControlMode("Current ctrl");
    EXPECT_EQ(model.Look(ColCv, 3).brush, white);
    EXPECT_EQ(model.Look(ColCc, 3).brush, yellow);
    model.SetControlMode("Voltage ctrl");
    EXPECT_EQ(model.Look(ColCv, 1).brush, yellow);

    // Limit, trip, inhibit and bound events turn the channel label red, unless not shown.
    model.SetRowWords(3, 0, 0x0400);
    EXPECT_EQ(model.Look(ColLabel, 3).font, red);
    // A nonzero event word is not enough: 0x0200 is not one of the marking events, so the label
    // goes back to black.
    model.SetRowWords(3, 0, 0x0200);
    EXPECT_EQ(model.Look(ColLabel, 3).font, black);
    model.SetRowWords(3, 0, 0x8000);
    // 0x8000 does colour a label while events are shown, as the repaint test below expects, so the
    // black here comes from the switch alone.
    model.SetLabelEvents(false);
    EXPECT_EQ(model.Look(ColLabel, 3).font, black);
}

TEST_F(GridTest, TheRefreshReadsEventsForTheLabelsButNotForClass29) {
    hvsim::KrlpModule& s = Bind("class=27,addr=5,channels=2");
    s.RaiseChannelEvents(1, 0x2000);
    Cycle();
    EXPECT_EQ(w->Cells()->EventWord(2), 0x2000);
    EXPECT_EQ(w->Cells()->Look(ColLabel, 2).font, QColor(255, 0, 0));

    hvsim::KrlpModule& s29 = Bind("class=29,addr=6,channels=24");
    s29.RaiseChannelEvents(0, 0x2000);
    // Frames of the class-27 module and of the activation are dropped, so the search covers one
    // cycle of the class-29 module. 0x40 0x02 is the channel event item, the one F9 writes to.
    Clear();
    Cycle();
    for (const SentFrame& f : driver.Sent()) EXPECT_FALSE(f.data.size() >= 2 && f.data[0] == 0x40 && f.data[1] == 0x02) << f;
    EXPECT_EQ(w->Cells()->Look(ColLabel, 1).font, QColor(0, 0, 0));
}

TEST_F(GridTest, ARepaintOfA32ChannelGridSendsNothing) {
    hvsim::KrlpModule& s = Bind("class=70,addr=5,channels=32");
    for (int ch = 0; ch < 32; ch += 3) s.RaiseChannelEvents(ch, 0x8000);
    w->show();
    Cycle();
    // Sent frames are cleared and the drain count is taken after the last refresh, so whatever is
    // found later comes from painting. Both grab and repaint draw at once, whereas update would
    // only queue the drawing; repaint also needs the window shown.
    driver.ClearSent();
    const int drains = driver.DrainReads();
    const QPixmap picture = w->ChnStrGrid->viewport()->grab();
    w->ChnStrGrid->viewport()->repaint();
    ASSERT_FALSE(picture.isNull());
    EXPECT_TRUE(driver.Sent().empty());
    EXPECT_EQ(driver.DrainReads(), drains);
    // The label of an event row is drawn red from what the refresh read.
    EXPECT_EQ(w->Cells()->Look(ColLabel, 4).font, QColor(255, 0, 0));
    w->hide();
}

TEST_F(GridTest, NothingIsPaintedWhileTheFirmwareUpdateRuns) {
    Bind("class=27,addr=5,channels=2");
    Password("wiq5tromd");
    QImage during;
    // The hook runs in place of the dialog while ToolButton17Click has not yet returned, which is
    // when FlashBusy is expected to be true. Rejected then ends the dialog. As the image starts
    // out null, a picture in it afterwards also proves that the dialog was reached.
    onModal = [&](QDialog*) {
        during = w->ChnStrGrid->viewport()->grab().toImage();
        EXPECT_TRUE(w->FlashBusy());
        return int(QDialog::Rejected);
    };
    w->show();
    Cycle();
    driver.ClearSent();
    w->ToolButton17Click();
    ASSERT_FALSE(during.isNull());
    EXPECT_FALSE(w->FlashBusy());
    EXPECT_TRUE(w->TimerHVChRefresh->Enabled());
    w->hide();
}

TEST_F(GridTest, PercentModeShowsCountsAndMarksWhatTheCountsCannotHold) {
    platform::SetArguments({"hevoran", "", "", "qax"});
    Bind("class=27,addr=5,channels=2");
    w->ToolButton14Click();
    ASSERT_TRUE(w->PercentMode());
    EXPECT_EQ(w->Cell(ColVset, 0), "Vset (%) ");
    EXPECT_EQ(w->Cell(ColIset, 0), "Iset (%) ");
    EXPECT_EQ(w->Cell(ColVnominal, 0), "Vnominal (V) ") << "kept";
    // The module sends counts in this mode.
    CHVMod24f& m = *Model();
    m.SelectChannel(0);
    ValueCellF v;
    // One percent is 83886 counts here, so the factor before rounding is the percentage shown:
    // 3.14159 prints as "3.142" and 12.5 without trailing zeros. 17000000 counts would be about
    // 202.7 % and show as "ovf".
    v.value = 83886 * 12.5f;
    m.SetVset(v);
    v.value = 83886 * 3.14159f;
    m.SetIset(v);
    v.value = 17000000;
    m.SetVbounds(v);
    Cycle();
    EXPECT_EQ(w->Cell(ColVset, 1), "12.5");
    EXPECT_EQ(w->Cell(ColIset, 1), "3.142");
    EXPECT_EQ(w->Cell(ColVbounds, 1), "ovf");
    EXPECT_EQ(w->Cell(ColVmeas, 1), "0");

    // Leaving the mode sends [E0 04 00 serial] and gives the units back.
    Clear();
    w->ToolButton14Click();
    EXPECT_FALSE(w->PercentMode());
    EXPECT_EQ(w->Cell(ColVset, 0), "Vset (V) ");
    const uint32_t serial = Model()->GetSerialNumber();
    const std::vector<SentFrame> sent = Writes();
    // The size check protects the indexing below. Order matters: a zero value goes out first, then
    // the module off command, and the mode frame comes last, on identifier 4 instead of the
    // module's own. Frames in between are left open. The serial is sent as its low three bytes,
    // highest first.
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[0], W(Id(), Concat({0x21, 0x00}, FloatBytes(0))));
    EXPECT_EQ(sent[1], W(Id(), {0xCC, 0x00, 0x00}));
    EXPECT_EQ(sent.back(), W(0x004, {0xE0, 0x04, 0x00, static_cast<uint8_t>(serial >> 16),
                                     static_cast<uint8_t>(serial >> 8), static_cast<uint8_t>(serial)}));
}

TEST_F(GridTest, TheRippleAverageFollowsSlowlyAndRestartsOnAJump) {
    EXPECT_EQ(TKrlpChannels::RippleAverageText(3, 5000), "5000");
    // The first reading of a channel is taken as it is. After that the expected numbers fit a step
    // of 1/32 of the difference: 5040 against 5000 is 40 / 32, so the text rises by 1 each time.
    // The averages are static and outlive a window, which is why SetUp clears them.
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(TKrlpChannels::RippleAverageText(3, 5040), QString::number(5000 + i));
    EXPECT_EQ(TKrlpChannels::RippleAverageText(3, 9000), "9000") << "a jump of 2048 counts or more";
    EXPECT_EQ(TKrlpChannels::RippleAverageText(4, 0), "0") << "every channel its own";

    // A class-90 channel in percent mode shows its ripple reading through the average.
    platform::SetArguments({"hevoran", "", "", "qax"});
    hvsim::KrlpModule& s = Bind("class=90,addr=5,channels=2,ripple=4000");
    w->ToolButton14Click();
    CHVMod24f& m = *Model();
    m.SelectChannel(1);
    ValueCell16 ripple;
    ripple.value = 0x0002;
    m.SetChannelControl(ripple);
    sim.Sync();
    Cycle();
    EXPECT_EQ(w->Cell(ColImeas, 2), "4000");
    // The difference is now 64 counts and a cycle reads the channel once, so the average moves by
    // 64 / 32 = 2, from 4000 to 4002.
    s.SetRipple(1, 4064);
    Cycle();
    EXPECT_EQ(w->Cell(ColImeas, 2), "4002");
    EXPECT_EQ(w->Cell(ColStatus, 2), "RippleMeas");
}

TEST_F(GridTest, Class40AsksForTheConfirmationWordOncePerShowing) {
    CHVMod24f::SetExpectedConfirmText("NOMCFM");
    // The answer must be waiting before Bind, because the activation inside Bind already opens the
    // input box.
    typed = {QString("wrong")};
    hvsim::KrlpModule& s = Bind("class=40,addr=5,channels=2,confirm=ABCDEF");
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0].caption, "Attention!");
    EXPECT_EQ(inputs[0].defaultText, "ABCDEF");
    EXPECT_EQ(s.ConfirmText(), "ABCDEF") << "anything else than the word sends nothing";
    w->FormActivate();
    EXPECT_EQ(inputs.size(), 1u) << "asked once while the window is shown";

    // Closing ends the showing, so the next activation may ask again. This time the right word is
    // typed and reaches the module, and the third activation finds it there.
    w->FormClose();
    typed = {QString("NOMCFM")};
    w->FormActivate();
    ASSERT_EQ(inputs.size(), 2u);
    sim.Sync();
    EXPECT_EQ(s.ConfirmText(), "NOMCFM");
    w->FormClose();
    w->FormActivate();
    EXPECT_EQ(inputs.size(), 2u) << "the module keeps the word: no box";
    // The expected word is static, shared by all models, and TearDown does not touch it, so the
    // test takes it back itself.
    CHVMod24f::SetExpectedConfirmText("");
}

TEST_F(GridTest, TheModelsReachTheGridThroughTheProgramsSurroundings) {
    Bind("class=27,addr=5,channels=2");
    EXPECT_EQ(Krlp().WindowModule(ProgramWindow::KrlpGrid), Model());
    EXPECT_EQ(models::WindowRefreshTimer(ProgramWindow::KrlpGrid), w->TimerHVChRefresh);
    const std::vector<VclTimer*> timers = Krlp().CommErrorTimers();
    EXPECT_NE(std::find(timers.begin(), timers.end(), w->TimerHVChRefresh), timers.end());
    // A module event in the next request's drain: in red in the grid's status line.
    driver.QueueBuffered(0x028, {0xC0, 0x21, 0x00});
    // The queued event waits in the driver until a request drains the buffer, so a cycle is needed
    // before the label can change. Its identifier 0x028 is 5 << 3, which gives the device number 5
    // in the text.
    Cycle();
    EXPECT_EQ(w->StatusLabel1->text(), "Savetyloop is not closed at CAN device 5");
    EXPECT_EQ(w->StatusLabel1->palette().color(QPalette::WindowText), QColor(Qt::red));
    // Reset safety loop error clears it.
    w->ToolButton4Click();
    EXPECT_EQ(w->StatusLabel1->text(), "");
    EXPECT_EQ(Writes().back(), W(Id(), {0x10, 0x02, 0x74, 0x00}));
}

// A class-60 module in the grid gets ten tries before the communication error; any other three.
TEST_F(GridTest, AClass60ModuleInTheGridIsAskedLongerBeforeTheCommunicationError) {
    messageAnswer = platform::Answer::Ignore;
    // The requests the module heard before the question.
    auto requestsOfOneSilentRead = [this](const std::string& spec) {
        // The module falls silent only after Bind, so that the activation is still answered. Clear
        // then empties the list of sent frames, and the count covers the one read below.
        hvsim::KrlpModule& s = Bind(spec);
        s.SetSilent(true);
        Clear();
        int beforeQuestion = -1;
        onMessage = [&](const platform::MessageRequest&) {
            // Only the first question takes the count; requests made after an Ignore would raise
            // it. Without any question the result stays -1, which the ASSERT_GT below rejects for
            // class 27.
            if (beforeQuestion < 0) beforeQuestion = static_cast<int>(driver.Sent(Call::WriteRead).size());
        };
        Model()->SelectChannel(0);
        Model()->ReadVset();
        sim.Sync();
        // The hook refers to a local variable of this call and must not outlive it.
        onMessage = nullptr;
        return beforeQuestion;
    };
    const int other = requestsOfOneSilentRead("class=27,addr=5,channels=2");
    const int class60 = requestsOfOneSilentRead("class=60,addr=6,channels=2");
    // One try and then a retry while the count stays within the limit: 5 tries against 12.
    ASSERT_GT(other, 0);
    // A limit of 3 allows the first try and four retries, a limit of 10 the first try and eleven.
    // Multiplying crosswise compares the ratio 5 to 12 without assuming how many requests one try
    // makes.
    EXPECT_EQ(class60 * 5, other * 12) << other << " requests for class 27, " << class60 << " for class 60";
    EXPECT_FALSE(boxes.empty());
}

// With the service switch, a module that logs on while the grid's module is in service mode is
// told the mode: the grid module's serial for the classes that take it, the bare mode otherwise.
TEST_F(GridTest, ServiceModeLogOnsAreAnsweredThroughTheGrid) {
    platform::SetArguments({"hevoran", "", "", "qax"});
    Bind("class=27,addr=5,channels=2");
    Cycle();  // the serial of the shown module
    const uint32_t serial = Model()->GetSerialNumber();
    ASSERT_EQ(Krlp().GridServiceSerial(), serial);

    struct Case {
        uint8_t cls;
        bool serviceMode;
        std::vector<uint8_t> expected;  // empty: nothing sent on identifier 4
    };
    const Case cases[] = {
        {24, true, {0xE0, 0x04, 0x00, uint8_t(serial >> 16), uint8_t(serial >> 8), uint8_t(serial)}},
        {60, true, {0xE0, 0x04, 0x00, uint8_t(serial >> 16), uint8_t(serial >> 8), uint8_t(serial)}},
        {21, true, {0xE0, 0x04}},
        {24, false, {}},
    };
    for (const Case& c : cases) {
        // The mode is set in the model alone. The log-on frame queued next carries the class in
        // its third byte, and the cycle's requests drain it and trigger the answer.
        Model()->SetServiceMode(c.serviceMode ? 1 : 0);
        Clear();
        driver.QueueBuffered(0x228, {0xD8, 0x01, c.cls});
        Cycle();
        // The cycle may write other frames too, so only those on identifier 4 are compared. The
        // expected serial is that of the grid's module, whatever class the log-on names.
        std::vector<SentFrame> mode;
        for (const SentFrame& f : Writes())
            if (f.id == 0x004) mode.push_back(f);
        if (c.expected.empty()) EXPECT_TRUE(mode.empty()) << "class " << int(c.cls);
        else {
            ASSERT_EQ(mode.size(), 1u) << "class " << int(c.cls);
            EXPECT_EQ(mode[0], W(0x004, c.expected)) << "class " << int(c.cls);
        }
    }
}

}  // namespace
