// Round trips: a profile written from simulated modules of every family, changed, loaded back and
// written again must come out as it was loaded; loading the first profile restores every module.
#include "ProfileFixture.h"

namespace {

QByteArray Values(int count, long long first, long long step) {
    QByteArray out;
    for (int i = 0; i < count; ++i) out += (i ? "\t" : "") + QByteArray::number(first + i * step);
    return out;
}

// Compares section by section and line by line, so that a failure names the line. Not compared:
// the NIM channel status words (they follow the set values and are never loaded) and the ramp of
// the multi-channel module, whose 16-bit profile form takes the high two bytes of the 24-bit ramp.
void ExpectSameLines(const QByteArray& actual, const QByteArray& expected) {
    ASSERT_EQ(actual.count("[ModulAdr]"), expected.count("[ModulAdr]"));
    for (int n = 0; n < expected.count("[ModulAdr]"); ++n) {
        const QList<QByteArray> a = SectionLines(actual, n);
        const QList<QByteArray> e = SectionLines(expected, n);
        ASSERT_EQ(a.size(), e.size()) << "section " << n;
        for (int i = 0; i < a.size(); ++i) {
            if (e[i].startsWith("Stat\t") || (n == 4 && e[i].startsWith("Ramp\t"))) continue;
            EXPECT_EQ(a[i].toStdString(), e[i].toStdString()) << "section " << n << ", line " << i;
        }
    }
}

QByteArray Changed(QByteArray t) {
    // 16-channel
    t = SetLine(t, 0, "FiltFr", "20");
    t = SetLine(t, 0, "Ramp", "250");
    t = SetLine(t, 0, "On/Off", "5");
    t = SetLine(t, 0, "KilEna", "3");
    t = SetLine(t, 0, "DAC", Values(16, 100, 7));
    t = SetLine(t, 0, "ITrip", Values(16, 200, 3));
    t = SetLineAt(t, 0, 10, "HV left");
    t = SetLineAt(t, 0, 11, "");
    t = SetLineAt(t, 0, 25, "12345678901");
    // I/O card (bit 0x40 of its status byte is the kill enable)
    t = SetLine(t, 1, "GeneralStatus", "101");
    t = SetLine(t, 1, "FiltFr", "10");
    t = SetLine(t, 1, "Ramp", "300");
    t = SetLine(t, 1, "On/Off", "2");
    t = SetLine(t, 1, "KilEna", "1");
    t = SetLine(t, 1, "DAC", Values(16, 1000, 11));
    t = SetLine(t, 1, "ITrip", Values(8, 40, 1));
    t = SetLineAt(t, 1, 12, "Out 1");
    // 8-channel 24-bit
    t = SetLine(t, 2, "Ramp", "123456");
    t = SetLine(t, 2, "On/Off", "6");
    t = SetLine(t, 2, "KilEna", "9");
    t = SetLine(t, 2, "DAC", Values(8, 1000000, 12345));
    t = SetLine(t, 2, "ITrip", Values(8, 5000000, 1));
    t = SetLineAt(t, 2, 17, "last");
    // voltage-and-current
    t = SetLine(t, 3, "FiltFr", "5");
    t = SetLine(t, 3, "Ramp", "777");
    t = SetLine(t, 3, "On/Off", "1");
    t = SetLine(t, 3, "VDAC", Values(8, 10000, 100));
    t = SetLine(t, 3, "IDAC", Values(8, 20000, 100));
    // multi-channel
    t = SetLine(t, 4, "On/Off", "3");
    t = SetLine(t, 4, "VDAC", Values(8, 2000000, 1000));
    t = SetLine(t, 4, "IDAC", Values(8, 3000000, 1000));
    // KRLP
    t = SetLine(t, 5, "Vramp", "12.50000");
    t = SetLine(t, 5, "Iramp", "2.50000");
    t = SetLine(t, 5, "Vset", "1500.00\t0.00\t2999.50\t10.25\t0.00\t0.00\t0.00\t100.00");
    t = SetLine(t, 5, "Iset", "1.50000\t0.00000\t0.00000\t0.00000\t0.00000\t0.00000\t0.00000\t2.99900");
    t = SetLine(t, 5, "ChannelEventMask", Values(8, 1, 1));
    t = SetLine(t, 5, "ModuleEventMask", "15");
    t = SetLine(t, 5, "ModuleEventChannelMask", "255");
    t = SetLine(t, 5, "FlexGroupNumber 3", Tabbed({15, 16675}));
    t = SetLine(t, 5, "FlexGroupNumber 31", Tabbed({128, 1}));
    t = SetLineAt(t, 5, 13, "krlp ch2");
    // NIM standard and high precision
    t = SetLine(t, 6, "GeneralStatus", "1");
    t = SetLine(t, 6, "Ramp", "7\t8");
    t = SetLine(t, 6, "DAC", "1000\t2000");
    t = SetLine(t, 6, "ITrip", "300\t400");
    t = SetLineAt(t, 6, 9, "NIM A");
    t = SetLine(t, 7, "Adjust", "1");
    t = SetLine(t, 7, "Ramp", "9\t10");
    t = SetLine(t, 7, "DAC", "100000\t200000");
    t = SetLine(t, 7, "ITrip", "3000\t4000");
    t = SetLineAt(t, 7, 10, "HP B");
    return t;
}

TEST_F(ProfileTest, EveryFamilyRoundTripsAndIsRestored) {
    AllFamilies all(bus);
    const QByteArray original = profiles::BuildProfile(all.Modules());
    ASSERT_EQ(CommErrors(), 0) << boxes.join("\n").toStdString();
    const QByteArray changed = Changed(original);
    ASSERT_NE(changed, original);

    bus.Clear();
    const profiles::LoadResult loaded = profiles::LoadProfile(changed, all.Modules(), false);
    ASSERT_TRUE(loaded.ok) << loaded.error.toStdString();
    EXPECT_EQ(loaded.sections, 8);
    EXPECT_EQ(loaded.applied, 8);
    EXPECT_GT(bus.Writes(), 100);
    ExpectSameLines(profiles::BuildProfile(all.Modules()), changed);

    ASSERT_TRUE(profiles::LoadProfile(original, all.Modules(), false).ok);
    ExpectSameLines(profiles::BuildProfile(all.Modules()), original);
    EXPECT_EQ(CommErrors(), 0) << boxes.join("\n").toStdString();
}

}  // namespace
