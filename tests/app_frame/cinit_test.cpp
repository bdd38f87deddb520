// Resolution classes (res.cfg) and value formatting.
#include "FrameTest.h"

#include "bus/CInit.h"

#include <QTemporaryDir>

#include <clocale>

using frametest::FrameTest;

namespace {

// The sign is built from its code point, so this text does not depend on the encoding of the
// source file. The res.cfg texts below carry the same sign as the single byte \xB5.
const QString kMicroA = QString(QChar(0xB5)) + QStringLiteral("A");

// The path names no real file, so the object starts from its defaults and the given text alone
// decides what changes. Tests of the file lookup itself use the default constructor instead.
CInit FromText(const QByteArray& text) {
    CInit init(QStringLiteral("/nonexistent/res.cfg"));
    init.ReadResolutionText(text);
    return init;
}

}  // namespace

TEST(CInitTest, WithoutResCfgEveryClassHasItsDefault) {
    CInit init(QStringLiteral("/nonexistent/res.cfg"));
    // 0 and 254 are the two ends of the class range; 255 and -1 below are the nearest numbers
    // outside it.
    for (int cls : {0, 1, 100, 254}) {
        EXPECT_EQ(init.VoltageUnitText(cls), QStringLiteral("V"));
        EXPECT_EQ(init.CurrentUnitText(cls), QStringLiteral("mA"));
        EXPECT_EQ(init.GetVoltageDigits(cls), 6);
        EXPECT_EQ(init.GetCurrentDigits(cls), 6);
        EXPECT_EQ(init.GetVoltageExponent(cls), 0.0);
        // The exponent is the power of ten that leads from the shown unit to volts or amperes: 0
        // for V and A, 3 for kV, -3 for mA and -6 for the micro sign.
        EXPECT_EQ(init.GetCurrentExponent(cls), -3.0);
    }
    // Classes outside the table answer with the defaults instead of reading past it.
    EXPECT_EQ(init.GetVoltageDigits(255), 6);
    EXPECT_EQ(init.GetCurrentExponent(-1), -3.0);
}

TEST(CInitTest, ResCfgClassLines) {
    // The literal is split after \xB5 on purpose: a hex escape takes as many hex digits as follow
    // it, so an A written directly behind would become part of the number.
    const QByteArray text =
        "[voltage]\r\n"
        "class 2 digits 5 kV\r\n"
        "class 3 digits 12\r\n"    // does not fit one digit: skipped
        "class 4 digits 9 V\r\n"
        "class 255 digits 3 kV\r\n"  // no such class
        "class 254 digits 3 kV\r\n"
        "digits 2 kV\r\n"          // no class word
        "[current]\r\n"
        "class 7 digits 4 mA\r\n"
        "class 8 digits 12 \xB5" "A\r\n"
        "class 9 digits 100 mA\r\n"  // does not fit two digits: skipped
        "class 10 digits 3 A\r\n"
        "class 11 digits 5 mA \xB5" "A\r\n"
        "class -1 digits 5 A\r\n"
        "[end]\r\n"
        "class 12 digits 1 A\r\n";  // outside any section
    const CInit init = FromText(text);
    EXPECT_EQ(init.GetVoltageDigits(2), 5);
    EXPECT_EQ(init.VoltageUnitText(2), QStringLiteral("kV"));
    EXPECT_EQ(init.GetVoltageExponent(2), 3.0);
    // A skipped line leaves its class as it was. Class 3 therefore keeps 6 digits and does not
    // take the 1 or the 2 of "12". Voltage lines have room for one digit, current lines for two,
    // so 12 is accepted for current class 8 while 100 is dropped for class 9.
    EXPECT_EQ(init.GetVoltageDigits(3), 6);
    EXPECT_EQ(init.VoltageUnitText(3), QStringLiteral("V"));
    EXPECT_EQ(init.GetVoltageDigits(4), 9);
    EXPECT_EQ(init.GetVoltageDigits(254), 3);
    EXPECT_EQ(init.VoltageUnitText(254), QStringLiteral("kV"));
    EXPECT_EQ(init.GetCurrentDigits(7), 4);
    EXPECT_EQ(init.CurrentUnitText(7), QStringLiteral("mA"));
    EXPECT_EQ(init.GetCurrentDigits(8), 12);
    EXPECT_EQ(init.CurrentUnitText(8), kMicroA);
    EXPECT_EQ(init.GetCurrentExponent(8), -6.0);
    EXPECT_EQ(init.GetCurrentDigits(9), 6);
    EXPECT_EQ(init.CurrentUnitText(10), QStringLiteral("A"));
    EXPECT_EQ(init.GetCurrentExponent(10), 0.0);
    EXPECT_EQ(init.CurrentUnitText(11), kMicroA);  // the micro sign wins over "mA"
    // The line for class 12 is well formed but follows [end], so the class still has its default 6
    // digits and mA.
    EXPECT_EQ(init.GetCurrentDigits(12), 6);
    EXPECT_EQ(init.CurrentUnitText(12), QStringLiteral("mA"));
}

// Class 1 first gets 4 digits and kV, then a later section gives it 3 digits and no unit. It ends
// with 3 and V, so nothing of the earlier line survives. The heading "[current] more" shows that
// other words on a heading line do no harm.
TEST(CInitTest, LaterVoltageSectionIsReadAgainAndLongLinesAreCut) {
    const CInit init = FromText(
        "comment words [voltage]\n"
        "class 1 digits 4 kV\n"
        "[current]\n"
        "[end]\n"
        "[voltage]\n"
        "class 1 digits 3\n"
        "class 5 digits 2                        kV\n"  // "kV" lies beyond the 39 characters read
        "[current] more\n"
        "class 5 digits 7 A\n"
        "[end]\n");
    EXPECT_EQ(init.GetVoltageDigits(1), 3);
    EXPECT_EQ(init.VoltageUnitText(1), QStringLiteral("V"));
    // Cutting the line loses only what lies behind the cut: the 2 digits are still taken, and the
    // unit falls back to V.
    EXPECT_EQ(init.GetVoltageDigits(5), 2);
    EXPECT_EQ(init.VoltageUnitText(5), QStringLiteral("V"));
    EXPECT_EQ(init.GetCurrentDigits(5), 7);
    EXPECT_EQ(init.CurrentUnitText(5), QStringLiteral("A"));
}

TEST_F(FrameTest, ResCfgIsReadFromTheSettingsFolder) {
    frametest::WriteSetting(QStringLiteral("res.cfg"), "[voltage]\nclass 0 digits 4 kV\n[current]\nclass 0 digits 3 \xB5" "A\n[end]\n");
    // The default constructor reads the file, so the file has to be written before this line.
    const CInit init;
    EXPECT_EQ(init.VoltageUnitText(0), QStringLiteral("kV"));
    EXPECT_EQ(init.CurrentUnitText(0), kMicroA);
    EXPECT_EQ(init.GetCurrentDigits(0), 3);
}

TEST(CInitTest, FormatValueTable) {
    const CInit init = FromText(
        "[voltage]\n"
        "class 2 digits 6 kV\n"
        "class 3 digits 2\n"
        "class 4 digits 0 kV\n"
        "[current]\n"
        "class 7 digits 4 mA\n"
        "class 8 digits 3 \xB5" "A\n"
        "class 9 digits 0 A\n"
        "class 10 digits 60 A\n"
        "[end]\n");
    // Nominal and value are given in volts or amperes, whatever unit the class shows; the
    // formatting does the scaling.
    struct Case {
        char kind;
        double nominal;
        double value;
        int cls;
        const char* text;
    };
    // The nominal value in the shown unit fixes the places before the point, and the remaining
    // digits become decimals: 3000 V with 6 digits gives 4 places and 2 decimals, while 3 kV gives
    // 1 and 5. Below 1 the rule depends on the unit: with 6 digits, V shows 7 decimals, kV shows 6
    // and mA shows 5. With nominal 0 the value is not scaled either, so 0.5 A in a mA class prints
    // as 0.5 and not 500.
    const Case cases[] = {
        {'V', 3000, 1234.5, 0, "1234.50"},       // width 4, precision 2
        {'V', 3000, 1234.5, 2, "1.23450"},       // kV: width 1, precision 5
        {'V', 500, 250, 2, "0.250000"},          // below 1 kV: width 0, precision 6
        {'V', 30000, 12345, 3, "12345"},         // two digits, five places: precision 0, not negative
        {'V', 3000, 1500, 4, "2"},               // no digits in kV: precision 0
        {'V', 0.5, 0.25, 0, "0.2500000"},        // nominal below 1: width 0, one more decimal
        {'V', -10, 5, 0, "5.000000"},            // negative nominal: width 0
        {'V', 0, 1234.5, 2, "1234.5"},           // nominal 0: "%6g" whatever the class
        {'C', 0.003, 0.00125, 7, "1.250"},       // mA, four digits: width 1, precision 3
        {'C', 0.0005, 0.00025, 8, "250"},        // 500 uA, three digits: width 3, precision 0
        {'C', 0.0005, 0.00025, 0, "0.25000"},    // 0.5 mA below 1: "%0.5f"
        {'C', 0.5, 0.25, 9, "0"},                // no digits and below 1 A: precision 0, not -1
        {'C', 2, 1.5, 10, "1.5000000000000000000000000000000000000000"},  // precision capped at 40
        {'C', 0, 0.5, 7, "   0.5"},
        {'R', 100, 1.5, 0, "1.50000"},
        {'R', 100, 12.25, 200, "12.25000"},      // class and nominal do not matter
        {'R', 0, 1.5, 0, "   1.5"},
        {'X', 100, 1.5, 0, "   1.5"},            // unknown kind
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.kind) + " " + std::to_string(c.nominal) + " " + std::to_string(c.value));
        EXPECT_EQ(init.FormatValue(c.kind, c.nominal, c.value, c.cls), QString::fromLatin1(c.text));
        double scale = 0;
        const QString format = init.FormatOf(c.kind, c.nominal, c.cls, &scale);
        // More places than digits would give a negative precision, as with two digits for 12345. A
        // minus sign in the format reveals this even where the printed text happens to look right.
        EXPECT_FALSE(format.contains(QLatin1Char('-'))) << format.toStdString();
    }
}

TEST(CInitTest, FormatValueUsesThePointWhateverTheLocale) {
    // Both locales belong to the whole process, so they are set back at the end to keep later
    // tests unaffected. Where the German C locale is not installed, setlocale changes nothing and
    // only the Qt default is tested.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    CInit init(QStringLiteral("/nonexistent/res.cfg"));
    EXPECT_EQ(init.FormatValue('V', 3000, 1234.5, 0), QStringLiteral("1234.50"));
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(saved);
}

// The key decides: for "Path" the install folder goes in front and backslashes become slashes,
// while for another key the text comes back unchanged, backslash included.
TEST(CInitTest, InstallPathGoesInFrontOfHelpAndManualPaths) {
    CInit init(QStringLiteral("/nonexistent/res.cfg"));
    const QString folder = platform::InstallFolder();
    EXPECT_EQ(init.ReadInstallPath(QStringLiteral("\\Manuals\\KPV.pdf"), QStringLiteral("Path")),
              folder + QStringLiteral("/Manuals/KPV.pdf"));
    EXPECT_EQ(init.ReadInstallPath(QStringLiteral("\\x"), QStringLiteral("Other")), QStringLiteral("\\x"));
    EXPECT_EQ(IntToText(-42), QStringLiteral("-42"));
}
