// Races planted on purpose for the ThreadSanitizer self-check (expect-race.sh): each test must make
// the tool report a data race through the suppressions ./test.sh --tsan runs with. They are never
// run as ordinary tests.
#include "flash/FlashWorker.h"
#include "platform/CommandLine.h"
#include "windows/Hvvset16ch.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>

namespace {

// Serves the GUI thread's events until `over` holds or 60 s passed.
template <class Over>
void ServeUntil(Over over) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!over() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A firmware worker whose step, run from Qt's posted events on the GUI thread, reads a field that
// the worker writes again after it handed the step over.
class RacingWorker : public flash::FlashWorker {
public:
    using FlashWorker::FlashWorker;
    int shown = 0;
    int progress = 0;

protected:
    void Execute() override {
        progress = 1;
        Post([this] { shown = progress; });
        progress = 2;
    }
};

TEST(Planted, PostedStepReadsWhatTheWorkerWritesAfterwards) {
    QWidget dialog;
    RacingWorker worker(&dialog);
    worker.start();
    ServeUntil([&] { return worker.isFinished(); });
    worker.wait();
    QCoreApplication::sendPostedEvents();
    EXPECT_NE(worker.shown, 0);
}

// The 16-channel window (without a module) counting the steps its refresh thread hands over.
class CountingWindow : public THV831xxx {
public:
    int steps = 0;
    void RefreshChannel() override {
        ++steps;
        THV831xxx::RefreshChannel();
    }
};

// The refresh thread's hand-overs, linked with a hand-over lock that orders nothing
// (UnorderedHandOverLock.cpp).
TEST(Planted, RefreshThreadHandsOverWithoutItsLock) {
    platform::SetArguments({"hevoran", "thread"});
    CountingWindow window;
    window.FormActivate();
    ASSERT_TRUE(window.RefreshThreadRunning());
    ServeUntil([&] { return window.steps >= 20; });
    window.FormClose();
    EXPECT_GE(window.steps, 20);
    EXPECT_FALSE(window.RefreshThreadRunning());
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
