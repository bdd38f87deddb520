// The windows that take their position from Scr.cfg, shown on a real X server under a window
// manager (run through under_window_manager.sh): the frame stands where Scr.cfg places it, title
// bar included, and a position that would put the title bar off the screen is brought back onto
// it. The frames are read from the X server (xwininfo), not from Qt.
#include "bus/CInit.h"
#include "platform/CommandLine.h"
#include "platform/Paths.h"
#include "platform/VclTimer.h"
#include "shell/Forms.h"
#include "shell/Tavrhvm.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Scr.cfg's pairs in file order (Top, Left) and the form of each. The main window and the NIM
// windows at (1, 1) as they open by default; the others inside, across every edge of the screen,
// and at positions whose title bar would just stay on it.
const struct Placement {
    const char* form;
    int top;
    int left;
} kPlacements[] = {
    {"HVMainForm", 1, 1},     {"HV831xxx", 1, 1},        {"HV832xxx", -40, -300},  {"HV832xx3", 5000, 5000},
    {"HV833xxx", 300, 200},   {"HV815xxx", 1015, 100},   {"HV861xxx", 1, 1},       {"HV862xxx", 1, 1},
    {"Supplies", 200, 1250},  {"CrateContr", -1, 600},   {"CrateWin", 500, 500},   {"Config", 0, 0},
    {"CfgNIM", 100, -1},      {"HV834xxx", 700, 40},     {"HV835xxx", 40, 700},    {"HV831xxxf", 1, 1},
    {"KrlpChannels", 990, 3},
};

// What the X server says of a window: its place on the screen and its size.
struct XGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

QString XWinInfo(const QStringList& arguments) {
    QProcess p;
    p.start(QStringLiteral("xwininfo"), arguments);
    if (!p.waitForFinished(30000)) return {};
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

int Field(const QString& text, const char* name) {
    const QRegularExpression re(QStringLiteral("%1:\\s*(-?\\d+)").arg(QRegularExpression::escape(QLatin1String(name))));
    const QRegularExpressionMatch m = re.match(text);
    return m.hasMatch() ? m.captured(1).toInt() : -100000;
}

XGeometry GeometryOf(const QString& id) {
    const QString text = XWinInfo({QStringLiteral("-id"), id});
    return {Field(text, "Absolute upper-left X"), Field(text, "Absolute upper-left Y"), Field(text, "Width"),
            Field(text, "Height")};
}

// The window manager's frame of a client window: its ancestor that is a child of the root.
std::optional<QString> FrameOf(WId client) {
    QString id = QStringLiteral("0x%1").arg(client, 0, 16);
    for (int depth = 0; depth < 10; ++depth) {
        const QString text = XWinInfo({QStringLiteral("-children"), QStringLiteral("-id"), id});
        const QRegularExpression root(QStringLiteral("Root window id: (0x[0-9a-f]+)"));
        const QRegularExpression parent(QStringLiteral("Parent window id: (0x[0-9a-f]+)"));
        const QString r = root.match(text).captured(1);
        const QString p = parent.match(text).captured(1);
        if (r.isEmpty() || p.isEmpty()) return std::nullopt;
        if (p == r) return id;
        id = p;
    }
    return std::nullopt;
}

struct Shown {
    XGeometry frame;
    XGeometry client;
};

// Shows the window and waits until the X server has its frame at a place that no longer changes
// (the window manager and the program may each move it once after it appears).
std::optional<Shown> ShowAndSettle(QWidget* w) {
    w->show();
    QElapsedTimer clock;
    clock.start();
    std::optional<Shown> last;
    int sameFor = 0;
    // A generous budget: the machine may be busy with other builds and tests.
    while (clock.elapsed() < 60000) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        if (!w->windowHandle() || !w->windowHandle()->isExposed()) continue;
        const std::optional<QString> frame = FrameOf(w->winId());
        if (!frame) continue;
        Shown now{GeometryOf(*frame), GeometryOf(QStringLiteral("0x%1").arg(w->winId(), 0, 16))};
        const bool same = last && now.frame.x == last->frame.x && now.frame.y == last->frame.y &&
                          now.client.x == last->client.x && now.client.y == last->client.y;
        sameFor = same ? sameFor + 1 : 0;
        last = now;
        if (sameFor >= 5) return last;
    }
    return std::nullopt;
}

TEST(WindowPlacement, EveryFrameStandsWhereScrCfgPlacesItWithItsTitleBarOnTheScreen) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    ASSERT_EQ(screen, QRect(0, 0, 1280, 1024)) << "the screen of under_window_manager.sh";
    for (const Placement& p : kPlacements) {
        SCOPED_TRACE(p.form);
        QWidget* w = nullptr;
        for (QWidget* form : AllForms())
            if (form->objectName() == QLatin1String(p.form)) w = form;
        ASSERT_NE(w, nullptr);
        const std::optional<Shown> shown = ShowAndSettle(w);
        ASSERT_TRUE(shown.has_value()) << "the window's frame did not settle";
        const XGeometry& f = shown->frame;
        const int title = shown->client.y - f.y;
        ASSERT_GT(title, 0) << "the window manager put a title bar above the window";

        // The title bar lies on the screen: from the frame's top to the client area, and across
        // the whole frame (every window here is narrower than the screen).
        EXPECT_GE(f.y, 0);
        EXPECT_LE(f.y + title, screen.height());
        EXPECT_GE(f.x, 0);
        EXPECT_LE(f.x + f.width, screen.width());

        // Where the whole frame fits on the screen at the saved position, it stands exactly there
        // (elsewhere the window manager may keep more of the window on the screen).
        if (p.top >= 0 && p.top + f.height <= screen.height() && p.left >= 0 && p.left + f.width <= screen.width()) {
            EXPECT_EQ(f.x, p.left);
            EXPECT_EQ(f.y, p.top);
            // Save screen writes the frame's position, which the next start reads back.
            EXPECT_EQ(w->pos(), QPoint(f.x, f.y));
        }
        w->hide();
    }
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    QDir().mkpath(platform::SettingsFolder());
    QFile screenFile(platform::SettingsFilePath(QStringLiteral("Scr.cfg")));
    if (!screenFile.open(QIODevice::WriteOnly)) return 1;
    for (const Placement& p : kPlacements) screenFile.write(QByteArray::number(p.top) + '\n' + QByteArray::number(p.left) + '\n');
    screenFile.close();
    platform::SetArguments({QStringLiteral("hevoran")});
    Init = new CInit();
    CreateForms();
    HVMainForm->ActivateTimer1->SetEnabled(false);
    const int rc = RUN_ALL_TESTS();
    DestroyForms();
    delete Init;
    return rc;
}
