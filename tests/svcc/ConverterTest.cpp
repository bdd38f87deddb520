// The HV converter window against a simulated KRLP module of the channel grid window: what the
// timer shows and when it leaves the frequency field alone, which frequencies Apply sends, and the
// calibration program started from the setting with its argument list.
#include "SvccFixture.h"

#include "dialogs/Modulehvsource.h"
#include "platform/Launcher.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"
#include "platform/VclTimer.h"

#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>

namespace {

// Drives the converter window by hand: timer ticks are fired directly, keys are sent straight to
// the frequency field, and program starts are caught by a hook that records them. The window gets
// its module from GridModule, which also clears the frames sent so far. After that each test
// compares the field, the hold state, the frames and the recorded starts. The calibration
// program's path comes from a settings file that the tests rewrite.
constexpr uint16_t kModule = 0x228;  // address 5

class Converter : public KrlpDialogTest {
protected:
    void SetUp() override {
        KrlpDialogTest::SetUp();
        // Program and arguments are stored as one list, the program first. Returning true reports
        // a successful start although no process runs.
        platform::SetStartProgramHook([this](const QString& program, const QStringList& arguments) {
            started.push_back(QStringList{program} + arguments);
            return true;
        });
        // The path has to name a real, executable file, but its content does not matter because
        // the hook takes over the start.
        program = config.filePath("calibrate");
        QFile file(program);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        Configure(program);
    }
    void TearDown() override {
        // The hook captures this fixture, so it must be gone before the fixture is destroyed.
        platform::SetStartProgramHook(nullptr);
        KrlpDialogTest::TearDown();
    }
    // Replaces the whole setting with one line. A null path leaves just the line end, which serves
    // as the empty setting.
    void Configure(const QString& path) {
        ASSERT_TRUE(platform::WriteFileAtomic(platform::SettingsFilePath("Calibration.cfg"), path.toLocal8Bit() + "\n"));
    }
    CHVMod24f* GridModule(const std::string& spec) {
        CHVMod24f* m = AddModule(spec);
        // The module information is read before the window sees the module; ClearSent then drops
        // those requests so that the tests count only the window's own.
        m->ReadModuleInfo();
        window.SetModule(m);  // as the grid window passes its module
        ClearSent();
        return m;
    }
    // Counts requests with exactly these bytes, whichever module they were addressed to.
    int Requests(std::vector<uint8_t> data) const {
        int n = 0;
        for (const SentFrame& f : driver.Sent(Call::WriteRead)) n += f.data == data;
        return n;
    }
    // The event carries a key code but no text, so Key_5 starts the hold without adding a digit to
    // the field.
    void Key(int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(window.ConverterFrequency, &press);
    }

    THVSource window;
    QString program;
    std::vector<QStringList> started;
};

TEST_F(Converter, AnOlderR71S7ShowsNotImplementedOthersTheirFrequencyOnce) {
    GridModule("class=71,addr=5,type=R71S7,fw=5.03,vnom=3000");
    window.FormActivate();
    EXPECT_TRUE(window.HvSourceTimer->Enabled());
    EXPECT_EQ(window.HvSourceTimer->Interval(), 1000);
    window.HvSourceTimer->Fire();
    EXPECT_EQ(window.ConverterFrequency->text(), "Not implemented!");
    EXPECT_EQ(window.VmeasConverter->text(), "3300.0");
    EXPECT_EQ(window.ImeasTotal->text(), "0.000");
    // With firmware 5.03 the frequency is not even requested; the text alone fills the field.
    EXPECT_EQ(Requests({0x11, 0x12}), 0);
    window.HvSourceTimer->Fire();
    EXPECT_EQ(window.ConverterFrequency->text(), "Not implemented!");

    // Another module: no converter values; the frequency is shown once and then held.
    GridModule("class=38,addr=6");
    // Emptied so that the check below can tell a field left alone from one still showing the
    // 3300.0 of the previous module.
    window.VmeasConverter->clear();
    window.HvSourceTimer->Fire();
    window.HvSourceTimer->Fire();
    EXPECT_EQ(window.ConverterFrequency->text(), "50");
    EXPECT_EQ(window.VmeasConverter->text(), "");
    // Two ticks but one request: the first reading puts the field on hold, and the second tick
    // then leaves it alone. Passing a new module is what made the window read again.
    EXPECT_EQ(Requests({0x11, 0x12}), 1);
    EXPECT_TRUE(window.Holding());
    window.FormClose();
    EXPECT_FALSE(window.HvSourceTimer->Enabled());
    EXPECT_FALSE(window.Holding());
}

TEST_F(Converter, ApplySendsAcceptedFrequenciesAndStartsTheCalibrationProgram) {
    GridModule("class=71,addr=5,type=R71S7,fw=5.30,bgn=4711");
    struct Row {
        const char* typed;
        float hertz;  // 0 with frq empty: ignored
        const char* frq;
    };
    // The field is in kHz and the module takes Hz, so 399.9 is sent as 399900. The rows mark the
    // edges: 30 and 399.9 are accepted, 29,9 and 400 are not, while 0 and 1000 are accepted
    // although they lie outside that band.
    const Row table[] = {
        {"399.9", 399900.0f, "399900"}, {"30", 30000.0f, "30000"}, {"0", 0.0f, "0"},
        {"1000", 1000000.0f, "1000000"}, {"400", 0, ""},           {"29,9", 0, ""},
    };
    // The expected hertz of 0 is ambiguous, so the branch below goes by frq: "0" is a frequency to
    // send, an empty text means ignored.
    for (const Row& r : table) {
        SCOPED_TRACE(r.typed);
        ClearSent();
        started.clear();
        window.ConverterFrequency->setText(r.typed);
        window.Button1Click();
        if (*r.frq) {
            EXPECT_EQ(driver.Sent(), (std::vector<SentFrame>{Write(kModule, Concat({0x11, 0x12}, Float(r.hertz))),
                                                             Read(kModule | 1, {0x14, 0x05, 0x3E, 0x81})}));
            ASSERT_EQ(started.size(), 1u);
            // The program is started by its absolute path, with the module's BGN value before the
            // frequency, which is given in whole hertz.
            EXPECT_EQ(started[0], (QStringList{QFileInfo(program).absoluteFilePath(), "BGN=4711",
                                               QStringLiteral("FRQ=") + r.frq}));
        } else {
            EXPECT_TRUE(driver.Sent().empty());
            EXPECT_TRUE(started.empty());
        }
        // A number outside the accepted values is dropped silently, unlike the text that is no
        // number further down.
        EXPECT_TRUE(boxes.empty());
    }

    // A text that is no number: the conversion error, nothing sent.
    ClearSent();
    window.ConverterFrequency->setText("fast");
    window.Button1Click();
    EXPECT_TRUE(driver.Sent().empty());
    EXPECT_EQ(Captions(), (std::vector<QString>{"Error"}));
}

TEST_F(Converter, AMissingSettingOrProgramIsToldToTheOperator) {
    GridModule("class=38,addr=5");
    // First a setting without a path, then a path to a file that does not exist; both lead to the
    // same single box.
    for (const QString& setting : {QString(), config.filePath("no-such-program")}) {
        SCOPED_TRACE(setting.toStdString());
        Configure(setting);
        ClearSent();
        window.ConverterFrequency->setText("100");
        window.Button1Click();
        EXPECT_EQ(Writes().size(), 1u);  // the frequency itself is set
        EXPECT_TRUE(started.empty());
        ASSERT_EQ(Captions(), (std::vector<QString>{"HV Converter"}));
        EXPECT_TRUE(boxes[0].text.contains("Calibration.cfg")) << boxes[0].text.toStdString();
    }
}

TEST_F(Converter, TypingHoldsTheFieldUntilEnterOrEscape) {
    GridModule("class=38,addr=5");
    window.FormActivate();
    window.ConverterFrequency->setText("123");
    Key(Qt::Key_5);
    EXPECT_TRUE(window.Holding());
    Key(Qt::Key_Escape);
    EXPECT_FALSE(window.Holding());
    window.HvSourceTimer->Fire();
    // The field returns to 50, the module's own value, so the abandoned 123 was never sent.
    EXPECT_EQ(window.ConverterFrequency->text(), "50");
    window.ConverterFrequency->setText("200");
    ClearSent();
    Key(Qt::Key_Return);
    // Enter acts like Apply: 200 kHz goes out as 200000 Hz. It also ends the hold, so the next
    // tick may refresh the field.
    EXPECT_EQ(Writes(), (std::vector<SentFrame>{Write(kModule, Concat({0x11, 0x12}, Float(200000.0f)))}));
    EXPECT_FALSE(window.Holding());
    window.HvSourceTimer->Fire();
    EXPECT_EQ(window.ConverterFrequency->text(), "200");
}

}  // namespace
