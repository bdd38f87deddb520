/*
 * Programs a crate controller byte by byte through the driver's function pointers, with all
 * addresses derived from crateId_, which must be set before a run. Run puts the controller into
 * its boot loader, waits for ready, erases and streams the records; SendBootByte writes each byte
 * and, where asked, polls CrateAnswer for the status. entered_ tells RunEnded whether the
 * controller still sits in its boot loader or has to be let go with a line command.
 */
#include "flash/Flashkfp.h"

#include "bus/CCommunication.h"
#include "flash/BootLink.h"
#include "flash/FlashForm.h"
#include "flash/Flashkpv.h"
#include "flash/SRecord.h"
#include "platform/Clock.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include <cstring>

TKFPflash* KFPflash = nullptr;

namespace {

constexpr char SendNow[] = "00:00:00.000";
// Frames read while one answer is awaited; a flooded line does not hold the dialog forever.
constexpr int StrayLimit = 4096;
constexpr int AnswerPolls = 1000;

// The first byte of the buffer is the data count, so {FC, AA, 55} goes out as 03 FC AA 55. At most
// 8 data bytes fit. Without a driver nothing is sent and no error is returned.
void Send(uint16_t id, std::initializer_list<uint8_t> data) {
    if (!CanDriver || !CanDriver->Write2Can) return;
    uint8_t buffer[9] = {static_cast<uint8_t>(data.size())};
    std::copy(data.begin(), data.end(), buffer + 1);
    char time[20];
    std::strcpy(time, SendNow);
    CanDriver->Write2Can(id, buffer, time);
}

}  // namespace

TKFPflash::TKFPflash(QWidget* parent)
    : flash::ByteFlashDialog(parent, "KFPflash", QStringLiteral("program KFP flash"), QSize(882, 204), 40, 796) {
    FlashFailed = new QCheckBox(QStringLiteral("last flash programming was failed"), this);
    FlashFailed->setObjectName(QStringLiteral("FlashFailed"));
    FlashFailed->setGeometry(16, 8, 300, 20);
}

void TKFPflash::SendLineCommand(uint8_t value) {
    Send(static_cast<uint16_t>(crateId_ & 0xF000), {value});
    platform::WaitMs(200);
}

void TKFPflash::EnterBootLoader(uint16_t id) { Send(id, {0xFC, 0xAA, 0x55}); }

// Does not wait: it reads the driver's buffer first, then the bus, and gives up as soon as both
// are empty. *status is written only on a match, so the caller's value otherwise stays.
bool TKFPflash::CrateAnswer(uint8_t* status) {
    if (!CanDriver) return false;
    for (int n = 0; n < StrayLimit; ++n) {
        uint8_t buffer[9] = {};
        char time[20];
        std::strcpy(time, SendNow);
        const uint16_t line = static_cast<uint16_t>((crateId_ + 1) & 0xF000);
        uint16_t id = line;
        bool got = CanDriver->ReadfBuff && CanDriver->ReadfBuff(&id, buffer, time);
        if (!got) {
            // The failed read got id by pointer and may have changed it, so the line is set again.
            id = line;
            got = CanDriver->ReadfCan && CanDriver->ReadfCan(&id, buffer, time);
        }
        if (!got) return false;
        // Only the controller's own [FC s] answers; a module's log-on or event on the line is none.
        if (buffer[0] == 2 && buffer[1] == 0xFC && (id & 0xFFFE) == (crateId_ & 0xFFFE)) {
            *status = buffer[2];
            return true;
        }
    }
    return false;
}

// The answer is matched against crateId_, not against the parameter, so callers must pass crateId_
// itself.
uint8_t TKFPflash::SendBootByte(uint16_t crateId, uint8_t c, uint8_t wait) {
    Send(static_cast<uint16_t>(crateId + 1), {0xFC, c});
    if (CanDriver && CanDriver->CanDelay) CanDriver->CanDelay(2);
    if (!wait) return 0;
    for (int polls = 0;;) {
        uint8_t answer = 0;
        if (CrateAnswer(&answer)) return answer;
        platform::YieldSlice();
        ++polls;
        if (CanDriver && CanDriver->CanDelay) CanDriver->CanDelay(1);
        if (polls > AnswerPolls) {
            Show("CAN time out!");
            return c;
        }
    }
}

void TKFPflash::RunEnded() {
    if (!entered_) {
        SendLineCommand(0x10);
        platform::WaitMs(10);
    }
    entered_ = 0;
}

void TKFPflash::Run() {
    flash::HexFile hex;
    if (!LoadFile(&hex)) return;
    SendLineCommand(0x02);
    if (!FlashFailed->isChecked()) {
        for (const QByteArray& text : flash::IdentityTexts(hex)) {
            if (text != "kfp-unit") {
                Show("Wrong hex file for io-unit!");
                return;
            }
        }
    }
    platform::WaitMs(1000);
    SendLineCommand(0x10);
    if (CanDriver && CanDriver->CanDelay) CanDriver->CanDelay(2);
    EnterBootLoader(crateId_);
    platform::WaitMs(100);
    // From here on an early return leaves the controller in its boot loader, and RunEnded sends no
    // line command.
    entered_ = 1;
    uint8_t last = 0;
    // The controller may report the missing Vfp unasked; then the ready loop is left out. Without
    // an answer last stays 0.
    const bool noVfp = CrateAnswer(&last) && last == flash::StatusNoVfp;
    auto ready = [this, &last] { return last = SendBootByte(crateId_, flash::BootCommandReady, 1); };
    if (!noVfp && !ReadyLoop(1000, 10, "Ready?         ", "Not ready!     ", ready, true)) return;
    if (last == flash::StatusNoVfp) {
        ShowRed("No Vfp error!");
        platform::WaitMs(2000);
        return;
    }
    if (!Erase([this] { return SendBootByte(crateId_, flash::BootCommandErase, 1); })) return;
    if (!ReadyLoop(10, 1000, "Ready?        ", "Not ready!    ", ready, false)) return;

    ProgressBar1->setValue(0);
    ProgressBar1->setVisible(true);
    SendBootByte(crateId_, flash::BootCommandProgram, 0);
    for (const flash::HexRecord& record : hex.records) {
        uint8_t s = 0;
        Stream(
            record,
            [this, &s](uint8_t c, bool wait) {
                const uint8_t answer = SendBootByte(crateId_, c, wait ? 1 : 0);
                // Bytes sent without waiting return 0, which must not overwrite a status already
                // received.
                if (wait) s = answer;
            },
            [this] { entered_ = 0; });
        if (!RecordStatus(s, [this] { ShowRed("Programmed!"); })) return;
        // After a time-out SendBootByte returns the sent byte, which cannot be told from a status
        // by its value. The message text is what shows it.
        if (Message->text() == QLatin1String("CAN time out!") || Completed(s)) return;
    }
}
