// The loader: which module a section goes to, the read-back writes of the 16-channel family, the
// channel names, the KRLP display units, and files that are damaged or cut short.
#include "ProfileFixture.h"

#include <QFile>

namespace {

// Holds one 16-channel module object for a test. The matching simulated module is not created
// here, so a test adds it to the bus itself, with the same address as the one given here.
struct One16 {
    CHVMod16Std m;
    One16(int address, uint8_t cls = 0) {
        m.SetModuleId(IdWord(address));
        m.SetDeviceClass(cls);
    }
    // The single entry points at this object's own module, so the One16 must outlive each vector
    // made from it. Only mod16Std is set, which is how the entry says what family the module
    // belongs to.
    std::vector<profiles::ProfileModule> Modules() {
        std::vector<profiles::ProfileModule> out(1);
        out[0].mod16Std = &m;
        return out;
    }
};

// A class-20 KRLP module at address 10, simulated with a nominal voltage of 3000 V.
struct OneKrlp {
    CHVMod24f m;
    // Unlike One16, this puts the simulated module on the bus as well, so a test using it must not
    // add address 10 again. The nominal 3000 V is the limit against which set voltages in a
    // profile are checked.
    explicit OneKrlp(SimDriver& bus) {
        bus.Add("class=20,addr=10,vnom=3000,channels=8");
        m.SetModuleId(IdWord(10));
        m.SetDeviceClass(20);
    }
    std::vector<profiles::ProfileModule> Modules() {
        std::vector<profiles::ProfileModule> out(1);
        out[0].mod24f = &m;
        return out;
    }
};

// A 16-channel module saved at address 5 (serial 0x12345) with ramp 250, then found elsewhere.
struct MatchCase {
    const char* what;
    // False pairs a section with a module by identifier, true by serial number. The serial number
    // still finds a module that moved to address 9 or to another CAN line; the identifier does
    // not.
    bool matchSerial;
    const char* moduleNow;   // the simulated module at load time
    int addressNow;
    uint16_t lineNow;
    // The number of sections expected to be applied, 0 or 1. The test also uses it as a yes or no
    // for whether anything is written and which ramp is read back.
    int applied;
};

TEST_F(ProfileTest, SectionsGoToModulesByIdentifierOrSerialNumber) {
    const MatchCase cases[] = {
        {"same address, identifier", false, "class=0,addr=5,serial=74565", 5, 0, 1},
        {"same address, serial number", true, "class=0,addr=5,serial=74565", 5, 0, 1},
        {"moved, identifier", false, "class=0,addr=9,serial=74565", 9, 0, 0},
        {"moved, serial number", true, "class=0,addr=9,serial=74565", 9, 0, 1},
        {"other serial number", true, "class=0,addr=5,serial=4660", 5, 0, 0},
        {"other CAN line, identifier", false, "class=0,addr=5,serial=74565", 5, 1, 0},
        {"other CAN line, serial number", true, "class=0,addr=5,serial=74565", 5, 1, 1},
    };
    QByteArray saved;
    {
        // The module is on the bus only while the profile is built, then removed, so that each
        // case below meets just its own module. Ramp 250 differs from the 1000 a fresh simulated
        // module answers, which makes an applied section visible.
        hvsim::SimModule& sim = bus.Add("class=0,addr=5,serial=74565");
        One16 before(5);
        saved = SetLine(profiles::BuildProfile(before.Modules()), 0, "Ramp", "250");
        bus.Remove(sim);
    }
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(c.what);
        hvsim::SimModule& sim = bus.Add(c.moduleNow);
        // The line is set before the module object is made and the profile loaded, so both see the
        // case's CAN line. It goes back to 0 after the checks.
        env.line = c.lineNow;
        One16 now(c.addressNow);
        // Traffic from the set-up is dropped here, so the write count below belongs to the load
        // alone.
        bus.Clear();
        const profiles::LoadResult r = profiles::LoadProfile(saved, now.Modules(), c.matchSerial);
        // A section that finds no module is no error: the load still succeeds and only applied
        // stays 0.
        EXPECT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(r.applied, c.applied);
        EXPECT_EQ(bus.Writes() > 0, c.applied > 0);
        EXPECT_EQ(now.m.ReadVramp(), c.applied ? 250 : 1000);
        env.line = 0;
        bus.Remove(sim);
    }
}

// The reader has to step over the whole section of the missing module to find the next one. Ramp
// 111 appearing in either module would mean that the skipped section leaked into it.
TEST_F(ProfileTest, SectionOfAnAbsentModuleDisturbsNothingAfterIt) {
    bus.Add("class=0,addr=5");
    bus.Add("class=0,addr=6");
    One16 a(5), b(6);
    std::vector<profiles::ProfileModule> both = a.Modules();
    both.push_back(b.Modules()[0]);
    QByteArray text = profiles::BuildProfile(both);
    text = SetLine(text, 0, "[ModulAdr]", QByteArray::number(IdWord(20)));  // not connected
    text = SetLine(text, 0, "Ramp", "111");
    text = SetLine(text, 1, "Ramp", "222");
    const profiles::LoadResult r = profiles::LoadProfile(text, both, false);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    // Both sections are counted as read, but only the second as applied.
    EXPECT_EQ(r.sections, 2);
    EXPECT_EQ(r.applied, 1);
    EXPECT_EQ(a.m.ReadVramp(), 1000);
    EXPECT_EQ(b.m.ReadVramp(), 222);
}

// The loader reads each item back from the module first and writes it only on a difference; the on
// mask is the exception. The file is the module's own profile with one DAC value changed, so
// nearly everything already agrees.
TEST_F(ProfileTest, SixteenChannelItemsAreWrittenOnlyWhereTheModuleDiffers) {
    bus.Add("class=0,addr=5");
    One16 one(5);
    QByteArray text = profiles::BuildProfile(one.Modules());
    // The sixteen values are separated by tabs and stand in channel order from 0, so 77 is the
    // fourth and belongs to channel 3.
    text = SetLine(text, 0, "DAC", "0\t0\t0\t77\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0");
    bus.Clear();
    ASSERT_TRUE(profiles::LoadProfile(text, one.Modules(), false).ok);
    const uint16_t id = IdWord(5);
    EXPECT_EQ(bus.WritesOf(id, 0xD0), 0);  // the ramp was already there
    EXPECT_EQ(bus.WritesOf(id, 0xEC), 0);  // the kill mask too
    EXPECT_EQ(bus.WritesOf(id, 0xCC), 1);  // the on mask is always written once
    // The set value of a channel is written under 0xA0 combined with the channel number, so
    // channel 3 gives 0xA3.
    EXPECT_EQ(bus.WritesOf(id, 0xA3), 1);  // only channel 3's set value differed
    for (uint8_t ch : {0, 1, 2, 4, 15}) EXPECT_EQ(bus.WritesOf(id, static_cast<uint8_t>(0xA0 | ch)), 0);
    // ReadVset asks for the selected channel, so the selection has to come first.
    one.m.SelectChannel(3);
    EXPECT_EQ(one.m.ReadVset().value, 77);
}

TEST_F(ProfileTest, ChannelNamesKeepElevenCharacters) {
    bus.Add("class=0,addr=5");
    One16 one(5);
    QByteArray text = profiles::BuildProfile(one.Modules());
    // Ten lines come before the names in a 16-channel section, so index 10 is the name of channel
    // 0 and index 13 that of channel 3.
    text = SetLineAt(text, 0, 10, "fifteen_chars__");              // 15 characters
    text = SetLineAt(text, 0, 11, "twenty-five_characters_25");    // 25 characters
    text = SetLineAt(text, 0, 12, "");
    text = SetLineAt(text, 0, 13, "tab\tinside");
    const profiles::LoadResult r = profiles::LoadProfile(text, one.Modules(), false);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_STREQ(one.m.ChannelName(0), "fifteen_cha");
    EXPECT_STREQ(one.m.ChannelName(1), "twenty-five");
    EXPECT_STREQ(one.m.ChannelName(2), "");
    // A name is taken as the whole line, so a tab inside it does not end it as it would end a
    // value.
    EXPECT_STREQ(one.m.ChannelName(3), "tab\tinside");
    EXPECT_STREQ(one.m.ChannelName(4), "Channel 4");  // the long name did not spill over
}

// Set values stand in the file in the display unit of the module's class, while the module works
// in volts and amperes. The test swaps the global Init for one that shows class 20 in kV and mA,
// and checks both directions.
TEST_F(ProfileTest, KrlpSetValuesInKilovoltsComeBackInVolts) {
    CInit* previous = Init;
    CInit kilovolts(QStringLiteral("/nonexistent/res.cfg"));
    kilovolts.ReadResolutionText("[voltage]\nclass 20 digits 6 kV\n[current]\nclass 20 digits 6 mA\n[end]\n");
    Init = &kilovolts;
    OneKrlp one(bus);
    CHVMod24f& m = one.m;
    const std::vector<profiles::ProfileModule> mods = one.Modules();
    ValueCellF v;
    v.value = 1500.0f;
    m.SelectChannel(0);
    m.SetVset(v);
    QByteArray text = profiles::BuildProfile(mods);
    // 1500 V is saved as 1.50000, that is in kV with six digits.
    EXPECT_TRUE(SectionLines(text, 0)[7].startsWith("Vset\t1.50000\t0.00000")) << SectionLines(text, 0)[7].constData();
    text = SetLine(text, 0, "Vset", "2.25\t0\t0\t0\t0\t0\t0\t0.001");
    text = SetLine(text, 0, "Iset", "1.5\t0\t0\t0\t0\t0\t0\t0");
    // The same figures read as volts by a program with other resolution classes are refused.
    QByteArray volts = SetLine(text, 0, "Vset", "2250\t0\t0\t0\t0\t0\t0\t0");
    // 2250 taken as kV is 2.25e+06 V, far above the nominal 3000 V, so the mismatch of units is
    // caught by the limit check.
    const profiles::LoadResult refused = profiles::LoadProfile(volts, mods, false);
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.error.contains(QStringLiteral("2.25e+06 V"))) << refused.error.toStdString();
    const profiles::LoadResult r = profiles::LoadProfile(text, mods, false);
    // Init is restored before the ASSERT, which leaves the test on failure; otherwise the global
    // would still point at the local object after its destruction.
    Init = previous;
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    m.SelectChannel(0);
    EXPECT_FLOAT_EQ(m.ReadVset().value, 2250.0f);
    EXPECT_FLOAT_EQ(m.ReadIset().value, 0.0015f);
    m.SelectChannel(7);
    EXPECT_FLOAT_EQ(m.ReadVset().value, 1.0f);
}

// ----- damaged files -----------------------------------------------------------------------------

struct DamageCase {
    const char* what;
    // Gets the sound profile and returns a damaged copy, so the cases do not build on one another.
    std::function<QByteArray(const QByteArray&)> damage;
    const char* error;  // part of the message
};

// Keeps the text up to the end of the first occurrence of the marker, plus more bytes after it.
// The marker has to occur in the text, since the position is used without a check.
QByteArray CutAfter(const QByteArray& t, const QByteArray& marker, int more) {
    return t.left(t.indexOf(marker) + marker.size() + more);
}

// The whole file is checked before the first write. Several faults sit in the second section while
// the first one is valid and changes the ramp, so a loader that wrote section by section would
// fail here.
TEST_F(ProfileTest, DamagedProfilesAreRefusedBeforeAnyWrite) {
    bus.Add("class=0,addr=5");
    bus.Add("class=20,addr=10,channels=8");
    CHVMod16Std m16;
    m16.SetModuleId(IdWord(5));
    m16.SetDeviceClass(0);
    CHVMod24f krlp;
    krlp.SetModuleId(IdWord(10));
    krlp.SetDeviceClass(20);
    std::vector<profiles::ProfileModule> mods(2);
    mods[0].mod16Std = &m16;
    mods[1].mod24f = &krlp;
    // Every section changes something, so that a write would show.
    QByteArray good = profiles::BuildProfile(mods);
    good = SetLine(good, 0, "Ramp", "250");
    good = SetLine(good, 1, "ModuleEventMask", "3");
    ASSERT_EQ(CommErrors(), 0);

    const DamageCase cases[] = {
        {"cut inside a DAC line", [](const QByteArray& t) { return CutAfter(t, "DAC\t0\t0", 0); }, "line 9: the file ends"},
        {"cut inside the names", [](const QByteArray& t) { return CutAfter(t, "Channel 7\n", 0); }, "line 19: the file ends inside the channel names"},
        {"cut after the last group",
         [](const QByteArray& t) { return CutAfter(t, "FlexGroupNumber 30\t0\t0\n", 0); }, "FlexGroupNumber"},
        {"cut inside a head", [](const QByteArray& t) { return CutAfter(t, "DeviceClass", 0); }, "line 2: the file ends"},
        {"letters in a value", [](const QByteArray& t) { return SetLine(t, 0, "FiltFr", "5x"); }, "line 5: \"5x\" is not a whole number"},
        {"value out of range", [](const QByteArray& t) { return SetLine(t, 0, "Ramp", "70000"); }, "line 6: \"70000\" is out of range"},
        {"negative mask", [](const QByteArray& t) { return SetLine(t, 0, "On/Off", "-1"); }, "out of range"},
        {"a DAC value missing",
         [](const QByteArray& t) { return SetLine(t, 0, "DAC", "1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\t12\t13\t14\t15"); },
         "line 10: a value of DAC of channel 15 is missing"},
        {"an ITrip value too many",
         [](const QByteArray& t) { return SetLine(t, 0, "ITrip", "0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t9"); },
         "line 10: more values than expected for ITrip"},
        {"a key misspelt", [](const QByteArray& t) { return SetLine(t, 0, "KilEna", "0").replace("KilEna", "KillEna"); },
         "\"KilEna\" expected, found \"KillEna\""},
        {"a float that is not one", [](const QByteArray& t) { return SetLine(t, 1, "Vramp", "fast"); }, "\"fast\" is not a number"},
        {"a KRLP value missing",
         [](const QByteArray& t) { return SetLine(t, 1, "ChannelEventMask", "0\t0\t0\t0\t0\t0\t0"); }, "is missing"},
        {"a set voltage above the nominal voltage",
         [](const QByteArray& t) { return SetLine(t, 1, "Vset", "0\t0\t3500\t0\t0\t0\t0\t0"); },
         "line 37: the Vset of channel 2 (3500 V) is above the channel's nominal voltage (3000 V)"},
        {"a set current above the nominal current",
         [](const QByteArray& t) { return SetLine(t, 1, "Iset", "0\t0\t0\t0\t0\t0\t0\t3.1"); },
         "line 38: the Iset of channel 7"},
        {"identifier not a number", [](const QByteArray& t) { return SetLine(t, 1, "[ModulAdr]", "abc"); }, "not a whole number"},
        {"no section at all", [](const QByteArray&) { return QByteArray("hello\nworld\n"); }, "no module section"},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.what);
        bus.Clear();
        const profiles::LoadResult r = profiles::LoadProfile(c.damage(good), mods, false);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.error.contains(QLatin1String(c.error))) << r.error.toStdString();
        EXPECT_EQ(bus.Writes(), 0);
        // 1000 and 0 are the values before any load, against 250 and 3 in the file, so the modules
        // themselves confirm that nothing was changed.
        EXPECT_EQ(m16.ReadVramp(), 1000);
        EXPECT_EQ(krlp.ReadModuleEventMask(), 0);
    }
    // The sound file is taken, with Windows line ends too.
    QByteArray crlf = good;
    crlf.replace("\n", "\r\n");
    const profiles::LoadResult r = profiles::LoadProfile(crlf, mods, false);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.applied, 2);
    EXPECT_EQ(m16.ReadVramp(), 250);
    EXPECT_EQ(krlp.ReadModuleEventMask(), 3);
    // The name must come out without the carriage return of the Windows line end.
    EXPECT_STREQ(m16.ChannelName(0), "Channel 0");
}

// A long file of sections for one KRLP module: a fault in its last section names its own line, as
// it stands in the file, with either line end.
TEST_F(ProfileTest, FaultsFarIntoALongFileNameTheirLine) {
    OneKrlp krlp(bus);
    const std::vector<profiles::ProfileModule> mods = krlp.Modules();
    constexpr int kSections = 300;
    // The same section repeated 300 times, all for the one module on the bus.
    const QByteArray sound = profiles::BuildProfile(mods).repeated(kSections);
    constexpr int last = kSections - 1;

    struct Case {
        const char* what;
        QByteArray damaged;
        QByteArray marker;  // where the fault stands (empty: at the end of the file)
        const char* message;
    };
    const Case cases[] = {
        {"not a number", SetLine(sound, last, "Vramp", "fast"), "Vramp\tfast", "\"fast\" is not a number"},
        {"a set voltage above the nominal voltage", SetLine(sound, last, "Vset", "0\t0\t3500\t0\t0\t0\t0\t0"),
         "Vset\t0\t0\t3500", "the Vset of channel 2"},
        {"a set current above the nominal current", SetLine(sound, last, "Iset", "0\t0\t0\t0\t0\t0\t0\t3.1"),
         "Iset\t0\t0\t0\t0\t0\t0\t0\t3.1", "the Iset of channel 7"},
        {"cut inside the names", sound.left(sound.lastIndexOf("Channel 3\n")), "", "the file ends inside the channel names"},
    };
    for (const Case& c : cases) {
        // The fault's position is the marker's first occurrence, or the end of the text for the
        // cut file, where the missing name should have stood.
        const qsizetype at = c.marker.isEmpty() ? c.damaged.size() : c.damaged.indexOf(c.marker);
        // The marker must be found in the later half; a marker that is missing (-1) or also
        // matches an early section would give a wrong expected line.
        ASSERT_GT(at, c.damaged.size() / 2) << c.what;
        const QString expected =
            QStringLiteral("line %1: %2").arg(1 + c.damaged.left(at).count('\n')).arg(QLatin1String(c.message));
        for (const bool crlf : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (crlf ? ", CR LF" : ", LF"));
            QByteArray text = c.damaged;
            if (crlf) text.replace("\n", "\r\n");
            const profiles::LoadResult r = profiles::LoadProfile(text, mods, false);
            EXPECT_FALSE(r.ok);
            EXPECT_TRUE(r.error.startsWith(expected)) << r.error.toStdString() << "\nexpected " << expected.toStdString();
        }
    }
    const profiles::LoadResult r = profiles::LoadProfile(sound, mods, false);
    EXPECT_TRUE(r.ok) << r.error.toStdString();
    // applied counts sections, not modules: one module takes all 300.
    EXPECT_EQ(r.applied, kSections);
}

// A completely empty file is accepted as having nothing to load, whereas a text without a section
// is refused in the damage cases.
TEST_F(ProfileTest, EmptyProfileAndNoModulesWriteNothing) {
    bus.Add("class=0,addr=5");
    One16 one(5);
    EXPECT_TRUE(profiles::LoadProfile(QByteArray(), one.Modules(), false).ok);
    const QByteArray text = profiles::BuildProfile(one.Modules());
    const profiles::LoadResult r = profiles::LoadProfile(text, {}, false);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.applied, 0);
    // The count is not cleared in this test, so it also shows that building a profile only reads
    // from the module.
    EXPECT_EQ(bus.Writes(), 0);
}

}  // namespace
