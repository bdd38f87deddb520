// The platform layer: timers, operator dialog service, exit hook, folders, files, clock seam.
#include "FrameTest.h"

#include "platform/Clock.h"
#include "platform/CommandLine.h"
#include "platform/OperatorDialogs.h"
#include "platform/Paths.h"
#include "platform/ProgramExit.h"
#include "platform/TextFile.h"
#include "platform/VclTimer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <vector>

using namespace platform;
using frametest::FrameTest;

namespace {

// Runs the event loop for the given time.
void Spin(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // processEvents returns at once when nothing is pending, so the sleep keeps the loop from
        // using a whole core. A timer that falls due during the sleep ticks in the next round.
        QThread::msleep(1);
    }
}

// Runs the event loop until the timer ticks (at most 10 s): the milliseconds on `clock` from
// `from` to its first tick, or -1 when it did not tick.
qint64 MsToFirstTick(VclTimer& timer, const QElapsedTimer& clock, qint64 from) {
    // -1 stands for "no tick yet". It ends up in the result only when the time runs out.
    qint64 at = -1;
    timer.SetOnTimer([&] {
        // One round of the event loop may deliver more than one tick, and only the first may set
        // the time.
        if (at < 0) at = clock.elapsed();
    });
    // The ten seconds count from `from`, not from this call, so time spent before the call is part
    // of the limit.
    while (at < 0 && clock.elapsed() < from + 10'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    // The handler writes to the local `at` by reference and the caller's timer lives on, so the
    // handler has to go before this function returns.
    timer.SetOnTimer(nullptr);
    // With `from` 150 and a tick at 232 the result is 82.
    return at < 0 ? -1 : at - from;
}

}  // namespace

TEST(VclTimerTest, TicksOnlyWhileEnabledAndNeverWithIntervalZero) {
    int ticks = 0;
    VclTimer timer(nullptr, 10, false);
    timer.SetOnTimer([&] { ++ticks; });
    // Four periods of 10 ms pass here, so a timer that ran while disabled would show up.
    Spin(40);
    EXPECT_EQ(ticks, 0);
    timer.Fire();  // a test runs the handler without waiting
    EXPECT_EQ(ticks, 1);
    timer.SetEnabled(true);
    Spin(60);
    // Fire already brought the count to 1, so at least one tick from the event loop is needed.
    // About six fit into 60 ms; asking for one more keeps the test steady on a busy machine.
    EXPECT_GT(ticks, 1);
    timer.SetEnabled(false);
    // The count is taken with no event loop run since the timer was disabled, so a tick still
    // delivered afterwards would make the next check fail.
    const int stopped = ticks;
    Spin(40);
    EXPECT_EQ(ticks, stopped);
    // A bare QTimer with interval 0 fires on each pass of the event loop. VclTimer must stay
    // silent instead, while Enabled() still reports the state that was set.
    timer.SetInterval(0);
    timer.SetEnabled(true);
    Spin(40);
    EXPECT_EQ(ticks, stopped);
    EXPECT_TRUE(timer.Enabled());
}

TEST(VclTimerTest, EnablingAgainAndChangingTheIntervalRestartThePeriod) {
    QElapsedTimer clock;
    clock.start();
    // Enabled again every 30 ms: no tick can come in between (ticks come from the event loop
    // only), and by the last time the first period is long over, so the tick comes a whole period
    // after the last enabling, not at once. (Qt may fire a coarse timer up to 5 % early.)
    VclTimer timer(nullptr, 80, true);
    qint64 enabledAt = 0;
    for (int i = 0; i < 5; ++i) {
        // msleep does not run the event loop, so an expired timer stays pending here. Five rounds
        // take about 150 ms, well past the 80 ms period.
        QThread::msleep(30);
        // Read before the enabling, so the measured wait can come out slightly too long but not
        // too short.
        enabledAt = clock.elapsed();
        timer.SetEnabled(true);
    }
    // The next check means something only if the first period is already over: 120 is well above
    // 80. Without a restart the overdue tick would come at once and the measured time would be
    // near 0.
    ASSERT_GE(enabledAt, 120);
    // 5 % early is 76 ms, and whole-millisecond clock readings can take off one more, hence 75.
    EXPECT_GE(MsToFirstTick(timer, clock, enabledAt), 75);
    // A shorter interval takes effect at once: a timer of a minute ticks after 10 ms.
    VclTimer slow(nullptr, 60'000, true);
    const qint64 shortenedAt = clock.elapsed();
    slow.SetInterval(10);
    const qint64 after = MsToFirstTick(slow, clock, shortenedAt);
    // Also fails when the interval change is ignored: MsToFirstTick gives up after 10 s, long
    // before the minute is over, and returns -1. The 9 leaves 1 ms for rounding.
    EXPECT_GE(after, 9);
    EXPECT_EQ(slow.Interval(), 10);
}

TEST(OperatorDialogsTest, UnscriptedAnswersAreCancelOrTheFirstButtonAndEveryCallIsRecorded) {
    // The script is installed but has no handlers, so each call below falls back to its default
    // answer.
    InstallScript(Script{});
    // The record is shared by the whole process; calls left from earlier tests would shift the
    // indexes checked below.
    ClearRecorded();
    EXPECT_EQ(MessageBox(QStringLiteral("t"), QStringLiteral("c"), Buttons::Ok), Answer::Ok);
    EXPECT_EQ(MessageBox(QStringLiteral("t"), QStringLiteral("c"), Buttons::OkCancel), Answer::Cancel);
    EXPECT_EQ(MessageBox(QStringLiteral("t"), QStringLiteral("c"), Buttons::AbortRetryIgnore), Answer::Abort);
    EXPECT_EQ(MessageBox(QStringLiteral("t"), QStringLiteral("c"), Buttons::YesNo), Answer::Yes);
    // A cancelled input box returns the offered default.
    EXPECT_EQ(InputBox(QStringLiteral("cap"), QStringLiteral("prompt"), QStringLiteral("12.5")), QStringLiteral("12.5"));
    QString text = QStringLiteral("keep");
    // The request offers "d" as its default, but unlike InputBox a cancelled InputQuery leaves the
    // caller's text alone.
    EXPECT_FALSE(InputQuery(InputRequest{QString(), QStringLiteral("p"), QStringLiteral("d")}, &text));
    EXPECT_EQ(text, QStringLiteral("keep"));
    EXPECT_TRUE(FileDialog(FileRequest{}).isEmpty());
    unsigned rgb = 0;
    EXPECT_FALSE(ColorDialog(&rgb));
    Beep();
    // Four message boxes, InputBox, InputQuery, the file dialog, the colour dialog and the beep
    // make nine. It is an ASSERT because the lines below index up to 8.
    ASSERT_EQ(Recorded().size(), 9u);
    // Index 4 is the InputBox call, right after the four message boxes at 0 to 3.
    EXPECT_EQ(Recorded()[4].kind, Record::Input);
    EXPECT_EQ(Recorded()[4].caption, QStringLiteral("cap"));
    EXPECT_EQ(Recorded()[4].text, QStringLiteral("prompt"));
    EXPECT_EQ(Recorded()[8].kind, Record::Beep);
    RemoveScript();
    EXPECT_FALSE(ScriptInstalled());
}

TEST(OperatorDialogsTest, ScriptedAnswersReachTheCaller) {
    Script s;
    // The answer depends on the button set, which shows that the request reaches the handler with
    // its fields filled in.
    s.onMessage = [](const MessageRequest& r) { return r.buttons == Buttons::YesNo ? Answer::No : Answer::Retry; };
    s.onInput = [](const InputRequest& r) -> std::optional<QString> { return r.prompt + QStringLiteral("!"); };
    s.onFile = [](const FileRequest& r) { return r.save ? QStringLiteral("/tmp/out") : QStringLiteral("/tmp/in"); };
    s.onColor = [](unsigned* rgb) {
        *rgb = 0x123456;
        return true;
    };
    InstallScript(s);
    EXPECT_EQ(MessageBox(QStringLiteral("x"), QStringLiteral("y"), Buttons::YesNo), Answer::No);
    EXPECT_EQ(MessageBox(QStringLiteral("x"), QStringLiteral("y"), Buttons::AbortRetryIgnore), Answer::Retry);
    // The result is built from the prompt "v"; the default "0" must not win over a scripted
    // answer.
    EXPECT_EQ(InputBox(QString(), QStringLiteral("v"), QStringLiteral("0")), QStringLiteral("v!"));
    FileRequest save;
    save.save = true;
    EXPECT_EQ(FileDialog(save), QStringLiteral("/tmp/out"));
    unsigned rgb = 0;
    EXPECT_TRUE(ColorDialog(&rgb));
    EXPECT_EQ(rgb, 0x123456u);
    // The script applies to the whole process, so it is removed before another test opens a
    // dialog.
    RemoveScript();
}

TEST(OperatorDialogsTest, FormFiltersBecomeQtFilters) {
    // The form's text alternates label and pattern, split at '|'. Four fields give two Qt filters,
    // joined by ";;".
    EXPECT_EQ(QtFileFilter(QStringLiteral("profile|*.prf|all|*.*")), QStringLiteral("profile (*.prf);;all (*.*)"));
    EXPECT_EQ(QtFileFilter(QStringLiteral("Data|*txt")), QStringLiteral("Data (*txt)"));
    // Within one filter the form separates patterns with ';', whereas Qt expects a space.
    EXPECT_EQ(QtFileFilter(QStringLiteral("hex|*.hex;*.s19")), QStringLiteral("hex (*.hex *.s19)"));
    EXPECT_EQ(QtFileFilter(QString()), QString());
    EXPECT_EQ(NativePath(QStringLiteral(".\\Data\\*.prf")), QStringLiteral("./Data/*.prf"));
}

TEST(ProgramExitTest, CleanupsRunNewestFirstAndTheHookSeesTheCode) {
    std::vector<int> order;
    AddExitCleanup([&] { order.push_back(1); });
    const CleanupId removed = AddExitCleanup([&] { order.push_back(99); });
    AddExitCleanup([&] { order.push_back(2); });
    // Removal goes by id and takes out the middle entry, so the order of the remaining two is
    // still tested.
    RemoveExitCleanup(removed);
    int seen = -1;
    SetExitHook([&](int code) { seen = code; });
    try {
        // ExitProgram has to leave by the exception here; a normal return reaches FAIL.
        ExitProgram(3);
        FAIL() << "ExitProgram returned";
    } catch (const ExitRequested& e) {
        EXPECT_EQ(e.code, 3);
    }
    // The hook refers to the local `seen`, so it is cleared before the test ends.
    ClearExitHook();
    EXPECT_EQ(seen, 3);
    // Registered as 1, 99, 2 with 99 removed, the cleanups run backwards as 2, 1.
    EXPECT_EQ(order, (std::vector<int>{2, 1}));
}

TEST(PathsTest, SettingsFolderFollowsXdgConfigHomeElseHome) {
    // Environment variables belong to the whole process, so both are saved here and written back
    // at the end.
    const QByteArray savedXdg = qgetenv("XDG_CONFIG_HOME");
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("XDG_CONFIG_HOME", "/x/cfg");
    // The folder ends in a slash, so a file path is simply the folder followed by the name.
    EXPECT_EQ(SettingsFolder(), QStringLiteral("/x/cfg/tavr Morandik GmbH/Hevoran/"));
    EXPECT_EQ(SettingsFilePath(QStringLiteral("can.cfg")), QStringLiteral("/x/cfg/tavr Morandik GmbH/Hevoran/can.cfg"));
    qunsetenv("XDG_CONFIG_HOME");
    qputenv("HOME", "/home/op");
    EXPECT_EQ(SettingsFolder(), QStringLiteral("/home/op/.config/tavr Morandik GmbH/Hevoran/"));
    // A relative XDG_CONFIG_HOME is not taken.
    qputenv("XDG_CONFIG_HOME", "rel");
    // HOME is still /home/op, so the fallback gives the same folder as with the variable unset.
    EXPECT_EQ(SettingsFolder(), QStringLiteral("/home/op/.config/tavr Morandik GmbH/Hevoran/"));
    qputenv("XDG_CONFIG_HOME", savedXdg);
    qputenv("HOME", savedHome);
}

TEST(PathsTest, DriverLibrariesAreNamedForThisPlatformAndLoadedFromTheProgramFolder) {
    EXPECT_EQ(LibraryFileName(QStringLiteral("kovilink.dll")), QStringLiteral("libkovilink.so"));
    EXPECT_EQ(LibraryFileName(QStringLiteral("kovisys.dll")), QStringLiteral("libkovisys.so"));
    // A name that does not end in .dll passes through without a second "lib" or ".so".
    EXPECT_EQ(LibraryFileName(QStringLiteral("libother.so")), QStringLiteral("libother.so"));
    // Unlike SettingsFolder, ProgramFolder has no trailing slash, so one is added here.
    EXPECT_EQ(LibraryPath(QStringLiteral("kovilink.dll")), ProgramFolder() + QStringLiteral("/libkovilink.so"));
    EXPECT_TRUE(QDir::isAbsolutePath(LibraryPath(QStringLiteral("kovilink.dll"))));
    EXPECT_EQ(ProgramFolder(), QCoreApplication::applicationDirPath());
}

TEST_F(FrameTest, InstallFolderIsThePrefixUnlessTheSettingSaysOtherwise) {
    // cleanPath resolves the ".." in the text: a program in /opt/x/bin gives /opt/x.
    EXPECT_EQ(InstallFolder(), QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/..")));
    frametest::WriteSetting(QStringLiteral("install.cfg"), "/opt/hevoran/\n");
    // The setting is picked up by the second call, so the first result must not be cached. The
    // newline and the trailing slash are both dropped.
    EXPECT_EQ(InstallFolder(), QStringLiteral("/opt/hevoran"));
}

TEST(TextFileTest, TokensAndLinesAcceptCrlfAndKeepLatin1Bytes) {
    // The literal is split after \xB5 because a hex escape takes in every hex digit that follows,
    // and 'A' is one.
    const QByteArray bytes("class 1 digits 4 \xB5" "A\r\n\r\n[end]\tx\r\nlast");
    EXPECT_EQ(Tokens(bytes), (QStringList{QStringLiteral("class"), QStringLiteral("1"), QStringLiteral("digits"),
                                          QStringLiteral("4"), QString(QChar(0xB5)) + QStringLiteral("A"),
                                          QStringLiteral("[end]"), QStringLiteral("x"), QStringLiteral("last")}));
    const QStringList lines = Lines(bytes);
    // The empty second line counts, and "last" counts although no newline ends it. For Tokens the
    // tab is a separator; in Lines it stays in the text.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[1], QString());
    EXPECT_EQ(lines[2], QStringLiteral("[end]\tx"));
    EXPECT_EQ(lines[3], QStringLiteral("last"));
}

TEST(TextFileTest, AtomicWriteReplacesWholeFilesAndReportsWhyItFailed) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sub/a.cfg"));
    QString error;
    // The folder "sub" does not exist yet, so the write has to create it.
    ASSERT_TRUE(WriteFileAtomic(path, "one\n", &error)) << error.toStdString();
    ASSERT_TRUE(WriteFileAtomic(path, "two\n", &error));
    QByteArray back;
    ASSERT_TRUE(ReadFile(path, &back));
    EXPECT_EQ(back, QByteArray("two\n"));
    // A target that is a folder cannot be replaced: false, a reason, nothing left behind.
    QDir(dir.path()).mkpath(QStringLiteral("isdir"));
    EXPECT_FALSE(WriteFileAtomic(dir.filePath(QStringLiteral("isdir")), "x", &error));
    EXPECT_FALSE(error.isEmpty());
    // Hidden files are listed as well, so a leftover temporary file with a leading dot would be
    // found.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 0);
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("sub"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("a.cfg")});
}

TEST(ClockTest, WaitsAndYieldsGoThroughTheSeam) {
    std::vector<int> waits;
    SetWaitHook([&](int ms) { waits.push_back(ms); });
    WaitMs(3000);
    WaitMs(10);
    // Without a hook WaitMs really waits again, which the timed call below checks.
    SetWaitHook(nullptr);
    EXPECT_EQ(waits, (std::vector<int>{3000, 10}));
    QElapsedTimer t;
    t.start();
    WaitMs(20);
    // elapsed() gives whole milliseconds, so a 20 ms wait may read as 19.
    EXPECT_GE(t.elapsed(), 19);

    static int yields = 0;
    SetYieldHook([] { ++yields; });
    YieldSlice();
    YieldSlice();
    SetYieldHook(nullptr);
    YieldSlice();
    // The third YieldSlice comes after the hook was removed and must not be counted.
    EXPECT_EQ(yields, 2);
}

TEST(CommandLineTest, PositionalArgumentsAreEmptyWhenMissing) {
    SetArguments({QStringLiteral("hevoran"), QStringLiteral("wuf"), QStringLiteral("tavr"), QStringLiteral("qax")});
    EXPECT_EQ(Argument(1), QStringLiteral("wuf"));
    EXPECT_EQ(Argument(3), QStringLiteral("qax"));
    EXPECT_EQ(Argument(4), QString());
    // A new list replaces the old one entirely; "wuf" must not remain at index 1.
    SetArguments({QStringLiteral("hevoran")});
    EXPECT_EQ(Argument(1), QString());
}
