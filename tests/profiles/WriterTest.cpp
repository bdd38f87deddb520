// The writer: nominal values of old 16-channel modules, the KRLP ramp text under any locale, empty
// names, entries without a model, the file name, and File > "&Save a profile".
#include "ProfileFixture.h"

#include "shell/Tavrhvm.h"

#include <QAction>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <clocale>

namespace {

// The entry holds only a pointer to m, so the model has to outlive the returned list and each
// BuildProfile call made with it.
std::vector<profiles::ProfileModule> Of(CHVMod16Std& m) {
    std::vector<profiles::ProfileModule> out(1);
    out[0].mod16Std = &m;
    return out;
}

// Both modules are set to the same vnom and inom and differ only in release. Under 1.99 the
// profile carries 500 and 2500 whatever the module is set to, and no [F4] request goes out; from
// 2.00 on the module is asked, and its 4000 and 1000 come out as 4000 and 1000000.
TEST_F(ProfileTest, SixteenChannelNominalValuesDependOnTheRelease) {
    struct {
        const char* module;
        const char* voltage;
        const char* current;
        bool asked;
    } cases[] = {
        {"class=0,addr=5,fw=1.99,vnom=4000,inom=1000", "Nominal Voltage\t500", "Nominal Current\t2500", false},
        {"class=0,addr=5,fw=2.00,vnom=4000,inom=1000", "Nominal Voltage\t4000", "Nominal Current\t1000000", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.module);
        hvsim::SimModule& sim = bus.Add(c.module);
        CHVMod16Std m;
        m.SetModuleId(IdWord(5));
        // Frames sent while the model was being set up are dropped here, so the search below sees
        // only what BuildProfile sends.
        bus.Clear();
        const QList<QByteArray> lines = SectionLines(profiles::BuildProfile(Of(m)), 0);
        // This has to stop the test on failure, since the fixed indexes up to 28 below would
        // otherwise run past the end of a short list.
        ASSERT_EQ(lines.size(), 30);
        EXPECT_EQ(lines[26], c.voltage);
        EXPECT_EQ(lines[27], c.current);
        EXPECT_EQ(lines[28], "");
        bool asked = false;
        for (const SimFrame& f : bus.Frames())
            if (f.request && !f.data.empty() && f.data[0] == 0xF4) asked = true;
        EXPECT_EQ(asked, c.asked);
        // Both cases sit at address 5, so this module must leave the bus before the next is added;
        // otherwise the old one could answer in its place.
        bus.Remove(sim);
    }
}

TEST_F(ProfileTest, KrlpRampIsWrittenWithAPointUnderAnyLocale) {
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The call returns null and changes nothing when the system lacks this locale; the test then
    // still covers the Qt default locale set above.
    const char* numeric = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    bus.Add("class=20,addr=10,channels=8");
    CHVMod24f m;
    m.SetModuleId(IdWord(10));
    m.SetDeviceClass(20);
    ValueCellF ramp;
    // Five decimals are expected: 12.5 is padded to 12.50000, and 0.123456 is rounded up to
    // 0.12346.
    ramp.value = 12.5f;
    m.SetVramp(ramp);
    ramp.value = 0.123456f;
    m.SetIramp(ramp);
    std::vector<profiles::ProfileModule> mods(1);
    mods[0].mod24f = &m;
    const QList<QByteArray> lines = SectionLines(profiles::BuildProfile(mods), 0);
    // Both locales belong to the whole process, so they are put back before the checks and do not
    // reach later tests.
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(previous);
    (void)numeric;
    EXPECT_EQ(lines[4], "Vramp\t12.50000");
    EXPECT_EQ(lines[5], "Iramp\t0.12346");
}

TEST_F(ProfileTest, EmptyNamesKeepTheirLineAndEntriesWithoutModelGiveNoSection) {
    bus.Add("class=0,addr=5");
    CHVMod16Std m;
    m.SetModuleId(IdWord(5));
    m.ChannelName(4)[0] = '\0';
    std::vector<profiles::ProfileModule> mods = Of(m);
    // The entry without a model goes first, so the check on the start of the text also shows that
    // it leaves no blank line or header behind.
    mods.insert(mods.begin(), profiles::ProfileModule{});  // an entry of a class without a model
    const QByteArray text = profiles::BuildProfile(mods);
    // The number is the module identifier in decimal: address 5 gives 0x200 + 5 * 8 = 0x228 = 552.
    EXPECT_TRUE(text.startsWith("[ModulAdr]\t552\nDeviceClass\t0\nSerialNb\t"));
    EXPECT_EQ(text.count("[ModulAdr]"), 1);
    const QList<QByteArray> lines = SectionLines(text, 0);
    ASSERT_EQ(lines.size(), 30);
    EXPECT_EQ(lines[13], "Channel 3");
    EXPECT_EQ(lines[14], "");
    EXPECT_EQ(lines[15], "Channel 5");
    EXPECT_TRUE(profiles::BuildProfile({}).isEmpty());
}

TEST_F(ProfileTest, WritingLeavesEveryModelsChannelCursorWhereItWas) {
    AllFamilies all(bus);
    const std::vector<profiles::ProfileModule> modules = all.Modules();
    // The order of the models is fixed here, so two results can be compared position by position.
    auto cursors = [&] {
        return std::vector<int>{all.m16->GetChannel(), all.io->GetChannel(),  all.m24->GetChannel(),
                                all.m8->GetChannel(),  all.m244->GetChannel(), all.krlp->GetChannel(),
                                all.nim->GetChannel(), all.nimHp->GetChannel()};
    };
    // None of the selected channels is 0, so a writer that left a cursor reset to 0 would be
    // noticed in every model.
    all.m16->SelectChannel(5);
    all.io->SelectChannel(3);
    all.m24->SelectChannel(2);
    all.m8->SelectChannel(7);
    all.m244->SelectChannel(1);
    all.krlp->SelectChannel(4);
    all.nim->SelectChannel(2);
    all.nimHp->SelectChannel(1);
    const std::vector<int> before = cursors();
    // An empty profile would leave the cursors alone too and prove nothing, hence the stop.
    ASSERT_FALSE(profiles::BuildProfile(modules).isEmpty());
    EXPECT_EQ(cursors(), before);
}

// The extension counts as present anywhere in the name, so setup.prf.old stays as it is, while
// another extension is kept and followed by .prf.
TEST(ProfileFileNameTest, ExtensionIsAddedUnlessPresent) {
    EXPECT_EQ(profiles::ProfileFileName(QStringLiteral("/d/setup")), QStringLiteral("/d/setup.prf"));
    EXPECT_EQ(profiles::ProfileFileName(QStringLiteral("/d/setup.prf")), QStringLiteral("/d/setup.prf"));
    EXPECT_EQ(profiles::ProfileFileName(QStringLiteral("/d/setup.prf.old")), QStringLiteral("/d/setup.prf.old"));
    EXPECT_EQ(profiles::ProfileFileName(QStringLiteral("/d/setup.txt")), QStringLiteral("/d/setup.txt.prf"));
}

TEST_F(ProfileTest, SaveMenuItemWritesTheFileTheOperatorChose) {
    QTemporaryDir dir;
    THVMainForm form;
    // Without a communicator there are no modules to write, which is why the saved file further
    // down has size 0.
    ASSERT_EQ(form.GetCommunicator(), nullptr);

    // The "all" filter: nothing is written, even with a name typed.
    profiles::SetScriptedFilterIndex(2);
    fileAnswer = dir.filePath(QStringLiteral("all"));
    form.Saveaprofile1->trigger();
    EXPECT_FALSE(QFile::exists(fileAnswer + QStringLiteral(".prf")));
    ASSERT_EQ(fileRequests.size(), 1u);
    EXPECT_TRUE(fileRequests[0].save);
    EXPECT_EQ(fileRequests[0].filter, QStringLiteral("profile|*.prf|all|*.*"));
    EXPECT_EQ(fileRequests[0].fileName, QStringLiteral(".\\Data\\*.prf"));

    // Before any module is registered: an empty file, ".prf" appended.
    profiles::SetScriptedFilterIndex(1);
    fileAnswer = dir.filePath(QStringLiteral("empty"));
    form.Saveaprofile1->trigger();
    QFile empty(fileAnswer + QStringLiteral(".prf"));
    ASSERT_TRUE(empty.exists());
    EXPECT_EQ(empty.size(), 0);

    // A file that cannot be written is reported with its name.
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    // A plain file in the place of the folder makes opening blocker/p.prf fail whatever rights the
    // test runs with.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    fileAnswer = dir.filePath(QStringLiteral("blocker/p.prf"));  // a file where a folder should be
    form.Saveaprofile1->trigger();
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_TRUE(boxes.back().contains(QStringLiteral("blocker"))) << boxes.back().toStdString();
    EXPECT_TRUE(boxes.back().contains(QStringLiteral("cannot be written"))) << boxes.back().toStdString();

    // Cancelled: nothing.
    fileAnswer.clear();
    // The box from the failed save is still in the list, so the cancelled save is checked against
    // this count and not against zero.
    const int before = static_cast<int>(boxes.size());
    form.Saveaprofile1->trigger();
    EXPECT_EQ(boxes.size(), before);
}

}  // namespace
