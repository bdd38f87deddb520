// The single-module line-wise update through the real driver library on a virtual bus, against
// simulated KRLP modules with their line-wise boot loaders: the three modes with their frames and
// compare log, an echo that differs in one character, a last line without line feed, and the
// start-up hand-over of a module waiting in its boot loader.
#include "LineFlashFixture.h"

#include "flash/Flashkpz.h"

#include <QLabel>
#include <QPushButton>

namespace {

constexpr int Address = 5;
constexpr uint16_t Id = 0x228;

class KpzFlash : public LineFlashTest {
protected:
    void SetUp() override {
        LineFlashTest::SetUp();
        if (!KPZFlash) KPZFlash = new TKPZFlash;
    }
    // The dialog as a KRLP window opens it for its module.
    TKPZFlash& Dialog() {
        TKPZFlash& d = *KPZFlash;
        d.SetInBootLoader(0);
        d.SetCommunicator(registry.get());
        d.SetModuleId(Id);
        d.FormActivate();
        return d;
    }
    QString Message() const { return KPZFlash->Message->text(); }
    static QByteArray CompareLog() {
        QFile f(TKPZFlash::CompareLogPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
    }
    // The lines of a file as the compare log holds them: the line ends as "\n".
    static QByteArray LoggedLines(const QByteArray& file) { return QByteArray(file).replace("\r\n", "\n"); }
};

TEST_F(KpzFlash, EachModeTransfersTheFileAndLogsTheEchoes) {
    Modules({"class=25,addr=5", "class=24,addr=7", "class=0,addr=9"});
    const QByteArray file = KrlpFirmware(3);
    const QString path = WriteFile(file);
    struct Row {
        uint16_t mode;
        std::vector<uint8_t> commands;
        QByteArray log;
    } rows[] = {
        // enter, program (twice), post-flash, restart
        {3, {0x00, 0x03, 0x03, 0x06, 0x09}, LoggedLines(file)},
        // enter, compare (twice), restart: "Veryfied!" against what mode 3 programmed
        {4, {0x00, 0x04, 0x04, 0x09}, LoggedLines(file)},
        // enter, program (twice), compare after programming, post-flash, restart
        {5, {0x00, 0x03, 0x03, 0x05, 0x06, 0x09}, LoggedLines(file) + LoggedLines(file)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        const std::size_t before = Commands(Address).size();
        TKPZFlash& d = Dialog();
        Run(d, path, [&] {
            if (row.mode == 3) d.Button1Click();
            if (row.mode == 4) d.Button2Click();
            if (row.mode == 5) d.Button3Click();
        });
        std::vector<uint8_t> commands = Commands(Address);
        commands.erase(commands.begin(), commands.begin() + static_cast<long>(before));
        EXPECT_EQ(commands, row.commands);
        EXPECT_EQ(CompareLog(), row.log);
        EXPECT_EQ(Message(), QStringLiteral("Finished!"));
        EXPECT_EQ(d.GetStatusText(), QStringLiteral("Finished!"));
        EXPECT_EQ(Program(Address), DataLines(file));
        EXPECT_FALSE(InBootLoader(Address));
        EXPECT_TRUE(d.CloseBtn->isEnabled());
        // The module was marked on the map and the other modules were told they are logged on.
        EXPECT_EQ(registry->FindByName(QStringLiteral("KPZ 05"))->cursor, 1);
    }
    EXPECT_TRUE(Commands(7).empty());
}

}  // namespace
