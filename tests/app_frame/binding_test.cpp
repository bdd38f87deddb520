// The driver binding: absolute path, the twenty entry points, failure messages and exit code.
#include "FrameTest.h"

#include "bus/CCommunication.h"
#include "platform/ProgramExit.h"

#include <QTemporaryDir>

#include <dlfcn.h>

#include <memory>

using frametest::FrameTest;

namespace {

// Fixture that turns a failed binding into something a test can inspect. The exit hook stores the
// exit code in exitCode, and Bind catches the ExitRequested exception that follows, so the test
// process goes on.
class BindingTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        platform::SetExitHook([this](int code) { exitCode = code; });
    }
    // The hook holds a pointer to this fixture and the folder override can name a temporary folder
    // that is already deleted, so both are dropped here, before the base class removes its script.
    void TearDown() override {
        platform::ClearExitHook();
        platform::SetProgramFolderOverride(QString());
        FrameTest::TearDown();
    }
    // Binds and returns the exit code (-1 when the binding succeeded).
    int Bind(const std::string& name, std::unique_ptr<CCommunication>* table = nullptr) {
        // Cleared on each call, because a test may bind twice: a success after a failure must give
        // -1, not the earlier code.
        exitCode = -1;
        try {
            auto t = std::make_unique<CCommunication>(name);
            // Reached only when the constructor did not throw, so after a failed binding the
            // caller's pointer is unchanged.
            if (table) *table = std::move(t);
        } catch (const platform::ExitRequested& e) {
            // The hook must have run before the throw, with the same code; otherwise exitCode
            // would still be -1 here.
            EXPECT_EQ(e.code, exitCode);
        }
        return exitCode;
    }
    int exitCode = -1;
};

}  // namespace

TEST_F(BindingTest, BindsAllTwentyEntryPointsFromTheProgramFolder) {
    std::unique_ptr<CCommunication> t;
    // ASSERT rather than EXPECT, since the rest of the test calls through the table.
    ASSERT_EQ(Bind("frametest_driver_full.dll", &t), -1);
    ASSERT_TRUE(t);
    const void* entries[] = {
        reinterpret_cast<void*>(t->ConnectCANHw2Driver), reinterpret_cast<void*>(t->InitCanSystem),
        reinterpret_cast<void*>(t->InitCanEx),          reinterpret_cast<void*>(t->ReInitCanSystem),
        reinterpret_cast<void*>(t->ReInitCanClient),    reinterpret_cast<void*>(t->CanLogOnOff),
        reinterpret_cast<void*>(t->LogOnOff),           reinterpret_cast<void*>(t->Write2Can),
        reinterpret_cast<void*>(t->Write2CanEx),        reinterpret_cast<void*>(t->ReadfCan),
        reinterpret_cast<void*>(t->WriteReadfCan),      reinterpret_cast<void*>(t->WriteReadRTRfCan),
        reinterpret_cast<void*>(t->WriteReadfCanOpen),  reinterpret_cast<void*>(t->ReadfBuff),
        reinterpret_cast<void*>(t->CanRcvEvnt),         reinterpret_cast<void*>(t->CanDelay),
        reinterpret_cast<void*>(t->CanDelayUS),         reinterpret_cast<void*>(t->GetDLLVer),
        reinterpret_cast<void*>(t->SetCanTimeOut),      reinterpret_cast<void*>(t->GetCanStatus)};
    // Runs before the calls below, so an entry left null is reported by this loop first.
    for (const void* s : entries) EXPECT_NE(s, nullptr);
    EXPECT_STREQ(t->GetDLLVer(), "frametest 1.0");
    char status[64] = {};
    EXPECT_STREQ(t->GetCanStatus(0, status), "OK");
    EXPECT_EQ(t->ConnectCANHw2Driver(3), 1);
    EXPECT_TRUE(platform::Recorded().empty());
}

TEST_F(BindingTest, MissingLibraryIsNamedAsPassedAndEndsTheProgram) {
    // The build puts the real driver libraries beside the tests: look in an empty folder instead.
    QTemporaryDir empty;
    platform::SetProgramFolderOverride(empty.path());
    EXPECT_GT(Bind("kovisys.dll"), 0);
    ASSERT_EQ(platform::Recorded().size(), 1u);
    EXPECT_EQ(platform::Recorded()[0].caption, QStringLiteral("Error "));
    EXPECT_EQ(platform::Recorded()[0].text, QStringLiteral("The kovisys.dll has been not found"));
}

TEST_F(BindingTest, LibraryIsNeverFoundThroughTheSearchPath) {
    // The test's own search path holds the library, so a load by name would succeed...
    void* byName = dlopen("libframetest_driver_full.so", RTLD_NOW | RTLD_LOCAL);
    // Proves that the loader can find the library by name. Without this the failed Bind below
    // could simply mean that the library was not on the search path.
    ASSERT_NE(byName, nullptr);
    dlclose(byName);
    // ...but the binding looks only in the program's folder.
    QTemporaryDir empty;
    platform::SetProgramFolderOverride(empty.path());
    EXPECT_GT(Bind("frametest_driver_full.dll"), 0);
    ASSERT_EQ(platform::Recorded().size(), 1u);
    EXPECT_EQ(platform::Recorded()[0].text, QStringLiteral("The frametest_driver_full.dll has been not found"));
    // A copy in that folder is what gets loaded.
    ASSERT_TRUE(QFile::copy(QStringLiteral(FRAME_TEST_BIN_DIR "/libframetest_driver_full.so"),
                            empty.filePath(QStringLiteral("libframetest_driver_full.so"))));
    // The same name now binds: frametest_driver_full.dll is looked up as
    // libframetest_driver_full.so in the overridden folder.
    EXPECT_EQ(Bind("frametest_driver_full.dll"), -1);
}

TEST_F(BindingTest, OnlyTheFirstMissingEntryPointIsNamed) {
    EXPECT_GT(Bind("frametest_driver_nologon.dll"), 0);
    ASSERT_EQ(platform::Recorded().size(), 1u);
    EXPECT_EQ(platform::Recorded()[0].caption, QStringLiteral("Error "));
    EXPECT_EQ(platform::Recorded()[0].text, QStringLiteral("The function CanLogOnOff has been not found!"));
    // Without this the count below would include the message of the first library and be 2.
    platform::ClearRecorded();
    EXPECT_GT(Bind("frametest_driver_twomissing.dll"), 0);
    ASSERT_EQ(platform::Recorded().size(), 1u);
    EXPECT_EQ(platform::Recorded()[0].text, QStringLiteral("The function CanLogOnOff has been not found!"));
}

TEST_F(BindingTest, CleanupsRunBeforeTheProgramEnds) {
    bool cleaned = false;
    // The lambda refers to a local variable, which works because the failing Bind runs the
    // cleanups inside this test.
    platform::AddExitCleanup([&] { cleaned = true; });
    EXPECT_GT(Bind("nothere.dll"), 0);
    EXPECT_TRUE(cleaned);
}
