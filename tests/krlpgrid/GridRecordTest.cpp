// Recording of the channel grid: file names, the common and channel line layouts and how often
// they are written, the record time, files that cannot be opened, a second choice, and exit.
#include "GridFixture.h"

#include <QFile>

using namespace krlpgrid;

namespace {

// Record files are written in Latin-1 (the fine-range unit is one byte).
QStringList Lines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

TEST(GridRecordNames, ChannelFilesChangeOnlyTheFileName) {
    struct Case {
        const char* chosen;
        const char* common;
        const char* channel3;
    };
    for (const Case& c : {Case{"/d/run", "/d/run.txt", "/d/runch3.dat"},
                          Case{"/d/run.txt", "/d/run.txt", "/d/runch3.dat"},
                          Case{"/d/run.TXT", "/d/run.TXT.txt", "/d/run.TXTch3.dat"},
                          Case{"/d/old.txt/run", "/d/old.txt/run.txt", "/d/old.txt/runch3.dat"},
                          Case{"C:\\m.txt\\run", "C:\\m.txt\\run.txt", "C:\\m.txt\\runch3.dat"}}) {
        SCOPED_TRACE(c.chosen);
        const QString common = KrlpRecordFiles::CommonName(QString::fromLatin1(c.chosen));
        EXPECT_EQ(common, c.common);
        EXPECT_EQ(KrlpRecordFiles::ChannelName(common, 3), c.channel3);
    }
}

TEST(GridRecordNames, TimeStamps) {
    EXPECT_EQ(ParseTimeStamp("12:34:56.789"), 45296789);
    EXPECT_EQ(ParseTimeStamp("1:02:03.4567"), 3723456);
    EXPECT_EQ(ParseTimeStamp("00:00:00.000"), 0);
    EXPECT_EQ(ParseTimeStamp(""), 0);
}

class GridRecord : public GridTest {
protected:
    QString Dir() const { return config.path(); }
    // Statistic on, then the files chosen as `name` in the settings folder.
    void Record(const QString& name) {
        if (!w->RecordFiles().IsOpen() && !w->RecordOn()) w->N8Click();
        fileAnswer = name;
        w->ToolButton16Click();
    }
};

TEST_F(GridRecord, CommonAndChannelLines) {
    Bind("class=27,addr=5,channels=4,vnom=3000,inom=3000");
    Model()->SelectChannel(1);
    ValueCellF v;
    v.value = 1000;
    Model()->SetVset(v);
    ValueCell16 on;
    on.value = 0x0008;
    Model()->SetChannelControl(on);
    sim.Sync();
    sim.Advance(std::chrono::seconds(100));
    sim.replyTime = "12:00:00.000";
    Record(Dir() + "/run");
    ASSERT_TRUE(w->RecordOn());
    sim.replyTime = "12:00:01.500";
    for (int i = 0; i < 13; ++i) Cycle();  // 52 ticks

    // One line per visit in every channel file: Vmeas, Imeas in the normal format, temperature,
    // milliseconds since the files were opened.
    const QStringList ch1 = Lines(Dir() + "/runch1.dat");
    ASSERT_EQ(ch1.size(), 13);
    EXPECT_EQ(ch1[0], "1000.00 0.01000 31.50 1500");
    EXPECT_EQ(Lines(Dir() + "/runch3.dat").size(), 13);
    // A common line once the interval has passed at the end of a cycle (25 ticks of 40 ms).
    const QStringList common = Lines(Dir() + "/run.txt");
    ASSERT_EQ(common.size(), 2);
    const QString ch0 = QString::fromUtf8("0.00;0.00;0.000000; \u00b5A;0.00000;");
    EXPECT_EQ(common[0], ch0 + "1000.00;0.00;0.01000;0.00000;" + ch0 + ch0 + "31.50;12:00:01.500;");

    // Statistic off closes every file; nothing more is written.
    w->N8Click();
    EXPECT_FALSE(w->RecordFiles().IsOpen());
    Cycle();
    EXPECT_EQ(Lines(Dir() + "/runch1.dat").size(), 13);
}

TEST_F(GridRecord, TheDacWordSwitchRecordsTheWordsBehindTheirValues) {
    platform::SetArguments({"hevoran", "", "", "sintelk"});
    Bind("class=27,addr=5,channels=1,vnom=3000,inom=3000");
    ValueCellF v;
    v.value = 1000;
    Model()->SelectChannel(0);
    Model()->SetVset(v);
    v.value = 0.0015f;
    Model()->SetIset(v);
    Record(Dir() + "/dac");
    Cycle();
    const QStringList lines = Lines(Dir() + "/dacch0.dat");
    ASSERT_EQ(lines.size(), 1);
    const QStringList fields = lines[0].split(QLatin1Char(' '));
    ASSERT_EQ(fields.size(), 6) << lines[0].toStdString();
    EXPECT_EQ(fields[1], "2796202") << "1000 V of 3000 V in 23-bit counts";
    EXPECT_EQ(fields[3], "4194304") << "1.5 mA of 3 mA";
}

TEST_F(GridRecord, ChannelTimesWrapPastMidnight) {
    Bind("class=27,addr=5,channels=2");
    sim.replyTime = "23:59:59.000";
    Record(Dir() + "/night");
    sim.replyTime = "00:00:01.000";
    Cycle();
    const QStringList lines = Lines(Dir() + "/nightch0.dat");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(" 4208569296")) << lines[0].toStdString();
}

TEST_F(GridRecord, RecordTimeRefusesWhatWouldStopTheCommonFile) {
    Bind("class=27,addr=5,channels=2");
    struct Case {
        const char* typed;
        int32_t interval;  // -1: refused, unchanged
    };
    for (const Case& c : {Case{"50", 100}, Case{"0", 100}, Case{"2500", 2500}, Case{"-5", -1},
                          Case{"99999999999", -1}, Case{"1.5", -1}}) {
        SCOPED_TRACE(c.typed);
        const int32_t before = w->GetRecordInterval();
        Clear();
        typed = {QString::fromLatin1(c.typed)};
        w->Recordtime1Click();
        ASSERT_EQ(inputs.size(), 1u);
        EXPECT_EQ(inputs[0].caption, "interval time [ms]");
        EXPECT_EQ(inputs[0].defaultText, QString::number(before));
        EXPECT_EQ(w->GetRecordInterval(), c.interval < 0 ? before : c.interval);
        EXPECT_EQ(Refused(), c.interval < 0);
    }
}

TEST_F(GridRecord, FilesThatCannotBeOpenedAreReportedAndAnEarlierChoiceCloses) {
    Bind("class=27,addr=5,channels=2");
    Record(Dir() + "/missing-folder/run");
    EXPECT_FALSE(w->RecordOn());
    EXPECT_FALSE(w->RecordFiles().IsOpen());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains("cannot be opened"));

    // A channel file that cannot be opened (a folder of that name) leaves none open.
    ASSERT_TRUE(QDir(Dir()).mkdir("blockch1.dat"));
    Record(Dir() + "/block");
    EXPECT_FALSE(w->RecordOn());
    EXPECT_FALSE(w->RecordFiles().IsOpen());

    // A second choice closes the first one's files.
    Record(Dir() + "/first");
    ASSERT_TRUE(w->RecordOn());
    Cycle();
    Record(Dir() + "/second");
    ASSERT_TRUE(w->RecordOn());
    EXPECT_EQ(w->RecordFiles().CommonPath(), Dir() + "/second.txt");
    Cycle();
    EXPECT_EQ(Lines(Dir() + "/firstch0.dat").size(), 1);
    EXPECT_EQ(Lines(Dir() + "/secondch0.dat").size(), 1);

    // At exit every file is closed with what was written.
    Cycle();
    w.reset();
    KrlpChannels = nullptr;
    EXPECT_EQ(Lines(Dir() + "/secondch1.dat").size(), 2);
}

}  // namespace
