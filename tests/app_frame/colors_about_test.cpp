// Colors.cfg with its dialog, and the About box.
#include "FrameTest.h"

#include "dialogs/Color.h"
#include "shell/Infobox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

using frametest::FrameTest;

TEST_F(FrameTest, ColorsDefaultToButtonFaceAndSaveWritesThemAsSignedNumbers) {
    TColorForm form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Colors"));
    for (int i = 0; i < colors::kCount; ++i) EXPECT_EQ(form.SwatchColor(i), colors::kButtonFace);
    form.Button2Click();
    // -2147483633 is 0x8000000F read as a signed 32-bit number. The file holds one line for each
    // key, in the order of kKeys, with a tab between key and number.
    QByteArray expected;
    for (const char* key : colors::kKeys) expected += QByteArray(key) + "\t-2147483633\n";
    EXPECT_EQ(frametest::ReadSetting(QStringLiteral("Colors.cfg")), expected);
}

TEST_F(FrameTest, ColorsRoundTripThroughApplyAndSave) {
    TColorForm form;
    EXPECT_EQ(form.cbImeas->text(), QStringLiteral("Imeas"));
    EXPECT_EQ(form.cbGrad->text(), QStringLiteral("Ramp"));
    // Red sits in the lowest byte of these numbers, so 0x0000FF is pure red and is saved as 255.
    // The conversion to QColor at the end of the test checks the same byte order.
    form.SelectColor(0x0000FF);  // red
    form.cbVset->setChecked(true);
    form.cbStat->setChecked(true);
    // Applying gives the selected colour to the swatches whose boxes are checked and leaves the
    // others alone, which is why Vmeas keeps the default. Nothing is written to the file until
    // Button2Click.
    form.Button1Click();
    EXPECT_EQ(form.SwatchColor(colors::Vset), 0x0000FF);
    EXPECT_EQ(form.SwatchColor(colors::Status), 0x0000FF);
    EXPECT_EQ(form.SwatchColor(colors::Vmeas), colors::kButtonFace);
    EXPECT_TRUE(form.cbVset->isChecked());  // the check marks stay
    form.SelectColor(0x123456);  // not a standard colour: added to the box
    // Because the marks stay after applying, these two have to be cleared, or the next colour
    // would go to Vset and Status as well. 0x123456 appears in the file as 1193046.
    form.cbVset->setChecked(false);
    form.cbStat->setChecked(false);
    form.cbItrip->setChecked(true);
    form.Button1Click();
    form.Button2Click();
    const QByteArray text = frametest::ReadSetting(QStringLiteral("Colors.cfg"));
    EXPECT_TRUE(text.startsWith("Vset\t255\nVmeas\t-2147483633\n"));
    EXPECT_TRUE(text.contains("Itrip\t1193046\n"));
    EXPECT_TRUE(text.endsWith("Status\t255\n"));
    // A new form reads the saved file when it is constructed, so equal swatches prove that writing
    // and reading agree.
    TColorForm again;
    EXPECT_EQ(again.Swatches(), form.Swatches());
    EXPECT_EQ(colors::ToQColor(255), QColor(255, 0, 0));
}

TEST_F(FrameTest, ColorsFileReadingFollowsTheKeys) {
    struct Case {
        const char* text;
        colors::Table expected;
    };
    const int d = colors::kButtonFace;
    // The rows separate two kinds of damage: a wrong key costs every value from there on, while a
    // bad number behind a right key costs only its own swatch, and Vmeas is still read as 2.
    const Case cases[] = {
        // First key misspelled: no value is read and nothing lines up again.
        {"Vst\t1\nVmeas\t2\nVbound\t3\nVnominal\t4\nIset\t5\nImeas\t6\nItrip\t7\nIbound\t8\nInominal\t9\nRamp\t10\nStatus\t11\n",
         {d, d, d, d, d, d, d, d, d, d, d}},
        {"Vset\t1\r\nVmeas\t2\r\nVbound\t3\r\nVnominal\t4\r\nIset\t5\r\nImeas\t6\r\nItrip\t7\r\nIbound\t8\r\n"
         "Inominal\t9\r\nRamp\t10\r\nStatus\t-11\r\n",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, -11}},
        {"Vset\t1\nVmeas\n", {1, d, d, d, d, d, d, d, d, d, d}},  // cut short
        {"Vset\tred\nVmeas\t2\n", {d, 2, d, d, d, d, d, d, d, d, d}},  // a value that is no number keeps the default
        {"", {d, d, d, d, d, d, d, d, d, d, d}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The file must be in place before the form below is constructed, as that is when it is
        // read.
        frametest::WriteSetting(QStringLiteral("Colors.cfg"), c.text);
        TColorForm form;
        EXPECT_EQ(form.Swatches(), c.expected);
    }
}

TEST(AboutBoxTest, ReleaseIsTheFileVersionWithoutItsLastNumber) {
    struct Case {
        const char* version;
        const char* release;
    };
    const Case cases[] = {{"1.0.0.0", "1.0.0"}, {"2.3.4.17", "2.3.4"}, {"2.3.4b", "2.3.4"}, {"5", ""}, {"", ""}};
    for (const Case& c : cases) {
        EXPECT_EQ(TAboutbox::ReleaseText(QString::fromLatin1(c.version)), QString::fromLatin1(c.release)) << c.version;
    }
}

TEST(AboutBoxTest, ShowsMakerProgramAndTheBuildsRelease) {
    TAboutbox box;
    EXPECT_EQ(box.windowTitle(), QStringLiteral("Info of Hevoran"));
    EXPECT_EQ(box.Label1->text(), QStringLiteral("tavr Morandik GmbH"));
    EXPECT_EQ(box.Label2->text(), QStringLiteral("Hevoran"));
    EXPECT_EQ(box.ReleaseLabel->text(), QStringLiteral("release  1.00"));
    // Until activation the label shows its design-time text; activating the box replaces it with
    // the release taken from the version resource.
    box.FormActivate();
    // The build's release has three numbers; the version resource adds a fourth, which is cut.
    EXPECT_EQ(TAboutbox::ReadVersionValue(QStringLiteral("FileVersion")), QStringLiteral(HEVORAN_RELEASE ".0"));
    EXPECT_EQ(box.ReleaseLabel->text(), QStringLiteral(HEVORAN_RELEASE));
}
