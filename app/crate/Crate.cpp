/*
 * Reads and controls a crate over the CAN bus: supply values, temperatures, device data, power,
 * bit rate and module resets. Reads go through Request, which first drains waiting messages for
 * alarms, then sends the register number and checks the echo in the reply. Each result is stored
 * in a cell with a valid mark and a time, and a copy is returned. While BusRequestsHeld is true,
 * the reads return the stored state and leave the bus alone. The two scans find crates by a remote
 * request and share one decoder for the answers.
 */
#include "crate/Crate.h"

#include "forms/ProgramForms.h"
#include "bus/CCommunication.h"
#include "models/CommGuard.h"
#include "models/KeptMessages.h"
#include "models/ModelEnvironment.h"
#include "models/RequestLoop.h"
#include "platform/Clock.h"
#include "platform/VclTimer.h"

#include <QLabel>
#include <QPalette>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Register numbers. A read sends the number with bit 7 set and a write sends it as it stands, so
// the power register is read with 0xC1 and written with 0x41.
constexpr uint8_t kRegVcc24 = 0x20;
constexpr uint8_t kRegVcc5 = 0x21;
constexpr uint8_t kRegVbat = 0x22;
constexpr uint8_t kRegTempBP = 0x23;
constexpr uint8_t kRegTempPS = 0x24;
constexpr uint8_t kRegTemp3 = 0x25;
constexpr uint8_t kRegStatusWord = 0x27;
constexpr uint8_t kRegPower = 0x41;
constexpr uint8_t kRegReset = 0x42;
constexpr uint8_t kRegBitRate = 0x43;
constexpr uint8_t kRegDeviceInfo = 0x46;

// Scan answers come from the identifier one below the remote request's.
constexpr uint16_t kScanAnswerId = TCrate::kScanId - 1;
// The model's own scan reads at most this many further frames.
constexpr int kScanFrameLimit = 101;

// Changes a copy of the label's palette, so the other colours of the label stay as they are.
void SetLabelColour(QLabel* label, Qt::GlobalColor colour) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

// One pending frame of the line: first the library's list, then the driver queue.
bool TakePending(uint16_t line, uint16_t* id, uint8_t* buffer, char* time) {
    if (!CanDriver) return false;
    *id = line;
    if (CanDriver->ReadfBuff && CanDriver->ReadfBuff(id, buffer, time)) return true;
    *id = line;
    return CanDriver->ReadfCan && CanDriver->ReadfCan(id, buffer, time);
}

}  // namespace

// Accepts only a message with exactly eight data bytes; otherwise *out is untouched. Behind the
// address byte come three 12-bit values, each left-aligned in two bytes with the high byte first:
// 0x12 0x34 gives 0x1234 >> 4 = 0x123. The eighth data byte is not used.
bool DecodeCrateScanAnswer(const uint8_t* buffer, CrateScanAnswer* out) {
    if (buffer[0] != 8) return false;
    const uint8_t* d = buffer + 1;
    out->address = d[0];
    out->adc = static_cast<uint16_t>(((d[1] << 8) | d[2]) >> 4);
    out->emcy = static_cast<uint16_t>(((d[3] << 8) | d[4]) >> 4);
    out->sub = static_cast<uint16_t>(((d[5] << 8) | d[6]) >> 4);
    return true;
}

// Repeats the request up to the given number of tries until one is answered, then collects further
// answers. The result is true once a request was answered, even if the list stays empty because
// that answer did not have eight data bytes. The list is cleared in every case.
bool CollectCrateScan(int tries, int frameLimit, std::vector<CrateScanAnswer>* answers) {
    answers->clear();
    if (BusRequestsHeld() || !CanDriver || !CanDriver->WriteReadRTRfCan) return false;
    const uint16_t line = static_cast<uint16_t>((models::CanLine() & 0x0F) << 12);
    uint8_t buffer[9] = {};
    char time[20] = "00:00:00.000";
    bool answered = false;
    for (int i = 0; i < tries && !answered; ++i) {
        std::memset(buffer, 0, sizeof buffer);
        std::strcpy(time, NoDelayTimeText);
        answered = CanDriver->WriteReadRTRfCan(static_cast<uint16_t>(line | TCrate::kScanId), buffer, time) != 0;
    }
    if (!answered) return false;
    CrateScanAnswer answer;
    if (DecodeCrateScanAnswer(buffer, &answer)) answers->push_back(answer);
    // The count starts at 1 for the answer that came with the request. Kept and skipped messages
    // count too, so a limit of 10 allows nine more reads and other traffic cannot keep the loop
    // running.
    for (int taken = 1; taken < frameLimit; ++taken) {
        // Gives a further answer time to arrive, since the first empty read ends the collection.
        platform::WaitMs(10);
        uint16_t id = line;
        std::memset(buffer, 0, sizeof buffer);
        if (!TakePending(line, &id, buffer, time)) break;
        if (buffer[0] > 8) buffer[0] = 8;
        // Has to come before the identifier test, which would drop the messages that other parts
        // still want.
        if (KeepIfWanted(id, buffer, time)) continue;
        // The mask removes the line bits, so the comparison works on every line.
        if ((id & 0x7FF) != kScanAnswerId || !DecodeCrateScanAnswer(buffer, &answer)) continue;
        answers->push_back(answer);
    }
    return true;
}

// Reads the leading number of a release text. Null, or a text that starts with another character,
// gives 0. A second point ends the number, so "1.2.3" gives 1.2, and at most seven characters are
// used.
double CrateReleaseNumber(const char* release) {
    if (!release) return 0.0;
    // Only the decimal digits and the point count ("3.0a" is 3.0).
    char digits[8] = {};
    std::size_t n = 0;
    bool point = false;
    for (const char* p = release; *p && n + 1 < sizeof digits; ++p) {
        if (*p >= '0' && *p <= '9') {
            digits[n++] = *p;
        } else if (*p == '.' && !point) {
            point = true;
            digits[n++] = '.';
        } else {
            break;
        }
    }
    return n ? std::strtod(digits, nullptr) : 0.0;
}

// All cells are allocated here and freed in the destructor, so the methods use them without a null
// check.
TCrate::TCrate()
    : crateId_(new int16_t(0)),
      scannedId_(new uint16_t(0)),
      info_(new ModuleInfoRecord),
      status_(new CrateStatusRecord),
      vcc24_(new ValueCell16),
      vcc5_(new ValueCell16),
      vbat_(new ValueCell16),
      tempBP_(new CrateTemperatureCell),
      tempPS_(new CrateTemperatureCell),
      temp3_(new CrateTemperatureCell),
      bitRate_(new CrateBitRateRecord),
      statusWord_(new ValueCell16),
      addressBlock_(new uint16_t(0)),
      resetSlot_(new uint8_t(0)) {
    // SetPower calls this hook after switching the crate on; by default it starts the log-on and
    // status timers.
    powerOnHook_ = [] { models::Environment().StartMainTimers(models::LogOnAndStatus); };
}

TCrate::~TCrate() {
    delete crateId_;
    delete scannedId_;
    delete info_;
    delete status_;
    delete vcc24_;
    delete vcc5_;
    delete vbat_;
    delete tempBP_;
    delete tempPS_;
    delete temp3_;
    delete bitRate_;
    delete statusWord_;
    delete addressBlock_;
    delete resetSlot_;
}

uint16_t TCrate::Line() const { return static_cast<uint16_t>((models::CanLine() & 0x0F) << 12); }

uint16_t TCrate::GetCanId() const { return static_cast<uint16_t>(Line() | static_cast<uint16_t>(*crateId_)); }

// The widgets are borrowed. Each may be null, which the methods test before use, but one that is
// set must stay alive.
void TCrate::SetDisplay(QLabel* statusLabel, QLabel* commentLabel, QWidget* window) {
    statusLabel_ = statusLabel;
    commentLabel_ = commentLabel;
    window_ = window;
}

// An empty text means the code is no alarm; DrainAlarms then passes over the message.
QString TCrate::AlarmText(uint8_t code) {
    switch (code) {
    case 0: return QStringLiteral("Alarm supply 24V");
    case 1: return QStringLiteral("Alarm supply 5V");
    case 2: return QStringLiteral("Alarm battery 24V");
    case 3: return QStringLiteral("Alarm temperature PS");
    case 4: return QStringLiteral("Alarm temperature BP");
    case 7: return QStringLiteral("Alarm AC line power");
    default: return QString();
    }
}

void TCrate::ShowComment(const QString& text, bool red) {
    if (!commentLabel_) return;
    SetLabelColour(commentLabel_, red ? Qt::red : Qt::black);
    commentLabel_->setText(text);
}

// Takes waiting messages until none is left and shows alarms in red. If several are waiting, the
// text of the last one stays on the label.
void TCrate::DrainAlarms() {
    if (BusRequestsHeld() || !CanDriver) return;
    const uint16_t line = Line();
    uint16_t id = line;
    uint8_t buffer[9] = {};
    char time[20] = "00:00:00.000";
    while (TakePending(line, &id, buffer, time)) {
        if (buffer[0] > 8) buffer[0] = 8;
        // Log-ons and boot-loader announcements belong to the registry and the firmware update.
        if (KeepIfWanted(id, buffer, time)) continue;
        // Without a data byte, buffer[1] could still hold the code of the message before.
        if (buffer[0] < 1) continue;
        const QString text = AlarmText(buffer[1]);
        if (!text.isEmpty()) ShowComment(text, true);
    }
}

// Sends one register read and accepts only a matching reply. minLength includes the echo byte, so
// 3 means the echo and a 16-bit value. *reply is written only on success, while time, which needs
// room for 20 characters, may change on failure too.
bool TCrate::Request(uint8_t reg, uint8_t minLength, bool ignoreEchoBit7, CanMessage* reply, char* time) {
    if (!HasCrate() || BusRequestsHeld() || !CanDriver || !CanDriver->WriteReadfCan) return false;
    DrainAlarms();
    CanMessage m = models::Message({static_cast<uint8_t>(0x80 | reg)});
    std::strcpy(time, NoDelayTimeText);
    if (!CanDriver->WriteReadfCan(GetCanId(), m.bytes, time)) return false;
    const uint8_t length = m.bytes[0];
    if (length < minLength || length > 8) return false;
    const uint8_t echo = m.bytes[1];
    // For register 0x20 the echo must be 0xA0. With ignoreEchoBit7, register 0x41 accepts both
    // 0x41 and 0xC1.
    const bool echoOk = ignoreEchoBit7 ? (echo & 0x7F) == reg : echo == (0x80 | reg);
    if (!echoOk) return false;
    *reply = m;
    return true;
}

ValueCell16 TCrate::ReadWord(uint8_t reg, ValueCell16& cell) {
    // Request would fail as well while requests are held, but returning here first keeps the mark
    // of the last reading instead of making it invalid.
    if (BusRequestsHeld()) return cell;
    CanMessage r;
    char time[20] = "";
    if (Request(reg, 3, false, &r, time)) {
        // The value starts behind the echo byte, so a reply of A0 01 F4 gives 500.
        cell.value = models::Be16(r.data() + 1);
        cell.valid = ValidMark;
        CopyTimeText(cell.time, time);
    } else {
        // Only the mark changes; value and time stay those of the last good reading.
        cell.valid = InvalidMark;
    }
    return cell;
}

CrateTemperatureCell TCrate::ReadTemperature(uint8_t reg, CrateTemperatureCell& cell) {
    if (BusRequestsHeld()) return cell;
    CanMessage r;
    char time[20] = "";
    if (Request(reg, 4, false, &r, time)) {
        // The temperature is signed, so FF F6 gives -10. The fan flag is the byte after it,
        // reduced to 0 or 1.
        cell.value = static_cast<int16_t>(models::Be16(r.data() + 1));
        cell.fan = r.data()[3] != 0 ? 1 : 0;
        cell.valid = ValidMark;
        CopyTimeText(cell.time, time);
    } else {
        cell.valid = InvalidMark;
    }
    return cell;
}

ValueCell16 TCrate::ReadVcc24() { return ReadWord(kRegVcc24, *vcc24_); }
ValueCell16 TCrate::ReadVcc5() { return ReadWord(kRegVcc5, *vcc5_); }
ValueCell16 TCrate::ReadVbat() { return ReadWord(kRegVbat, *vbat_); }
ValueCell16 TCrate::ReadStatusWord() { return ReadWord(kRegStatusWord, *statusWord_); }
CrateTemperatureCell TCrate::ReadTemperatureBP() { return ReadTemperature(kRegTempBP, *tempBP_); }
CrateTemperatureCell TCrate::ReadTemperaturePS() { return ReadTemperature(kRegTempPS, *tempPS_); }
CrateTemperatureCell TCrate::ReadTemperature3() { return ReadTemperature(kRegTemp3, *temp3_); }

CrateStatusRecord TCrate::ReadStatus() {
    if (BusRequestsHeld()) return *status_;
    CanMessage r;
    char time[20] = "";
    if (Request(kRegPower, 3, true, &r, time)) {
        // The reply has 0 for power on, the reverse of the record's flag. Bits 4 to 6 of the next
        // byte give the address block in steps of 64: 0x30 becomes 3 << 6 = 192.
        status_->on = r.data()[1] == 0 ? 1 : 0;
        status_->valid = ValidMark;
        CopyTimeText(status_->time, time);
        *addressBlock_ = static_cast<uint16_t>(((r.data()[2] >> 4) & 7) << 6);
    } else {
        status_->valid = InvalidMark;
    }
    return *status_;
}

ModuleInfoRecord TCrate::ReadDeviceInfo() {
    if (BusRequestsHeld()) return *info_;
    CanMessage r;
    char time[20] = "";
    if (Request(kRegDeviceInfo, 6, false, &r, time)) {
        const uint8_t* d = r.data();
        // Three bytes are printed in hexadecimal without leading zeros, so 00 12 AB becomes
        // "12ab".
        std::snprintf(info_->serial, sizeof info_->serial, "%x", static_cast<unsigned>(models::Be24(d + 1)));
        // The first byte is decimal and the second two hexadecimal digits: 3 and 0x0A make "3.0a".
        std::snprintf(info_->firmware, sizeof info_->firmware, "%u.%02x", static_cast<unsigned>(d[4]),
                      static_cast<unsigned>(d[5]));
        info_->valid = ValidMark;
        CopyTimeText(info_->time, time);
    } else {
        info_->valid = InvalidMark;
    }
    return *info_;
}

uint16_t TCrate::ScanCrate() {
    if (BusRequestsHeld() || !CanDriver || !CanDriver->WriteReadRTRfCan) return *scannedId_;
    const uint16_t line = Line();
    uint8_t buffer[9] = {};
    char time[20] = "00:00:00.000";
    CrateScanAnswer answer;
    if (CanDriver->WriteReadRTRfCan(static_cast<uint16_t>(line | kScanId), buffer, time) && buffer[0] == 8 &&
        DecodeCrateScanAnswer(buffer, &answer)) {
        *scannedId_ = static_cast<uint16_t>(line + answer.sub);
        return *scannedId_;
    }
    // No direct answer: an answer may already wait in the driver queue.
    *scannedId_ = 0;
    if (!CanDriver->ReadfCan) return 0;
    int taken = 0;
    bool retried = false;
    // Ends at the second empty read or at the frame limit; the one retry is for the whole loop,
    // not for each message. A match does not end the loop, so the last answer wins.
    while (taken < kScanFrameLimit) {
        uint16_t id = line;
        std::memset(buffer, 0, sizeof buffer);
        if (!CanDriver->ReadfCan(&id, buffer, time)) {
            if (retried) break;
            retried = true;
            continue;
        }
        ++taken;
        if (buffer[0] > 8) buffer[0] = 8;
        if (KeepIfWanted(id, buffer, time)) continue;
        // Only whole scan answers count; module traffic met here is passed over.
        if ((id & 0x7FF) != kScanAnswerId || !DecodeCrateScanAnswer(buffer, &answer)) continue;
        *scannedId_ = static_cast<uint16_t>(line + answer.sub);
    }
    return *scannedId_;
}

void TCrate::Write(std::initializer_list<uint8_t> data) { models::SendWrite(GetCanId(), models::Message(data)); }

// The register takes 0 for on and 1 for off. The record is stored as passed in, without reading
// the state back.
void TCrate::SetPower(CrateStatusRecord record) {
    if (!HasCrate()) return;
    Write({kRegPower, static_cast<uint8_t>(record.on ? 0 : 1), 0x01});
    ShowComment(QString(), false);
    if (record.on) {
        if (statusLabel_) statusLabel_->setText(QStringLiteral("Crate power supplies will switched on,"));
        ShowComment(QStringLiteral(" please wait for initializing of modules!"), false);
    } else {
        if (statusLabel_) statusLabel_->setText(QStringLiteral("Crate power supplies will switched off,"));
        ShowComment(QStringLiteral("please wait a moment!"), false);
    }
    // Unlike update(), repaint() draws at once, so the new texts are on screen before the
    // one-second wait.
    if (window_) window_->repaint();
    platform::WaitMs(1000);
    ShowComment(QString(), false);
    // The hook runs before the new record is stored, so during the call status_ still holds the
    // old state.
    if (record.on && powerOnHook_) powerOnHook_();
    *status_ = record;
}

void TCrate::SetStatusWord(ValueCell16 cell) {
    if (!HasCrate()) return;
    // High byte first, the order in which ReadWord takes the value back.
    Write({kRegStatusWord, static_cast<uint8_t>(cell.value >> 8), static_cast<uint8_t>(cell.value & 0xFF)});
    *statusWord_ = cell;
}

void TCrate::SetBitRate(CrateBitRateRecord record) {
    if (!HasCrate()) return;
    // The stored rate is the one that was sent; no reply confirms it.
    Write({kRegBitRate, record.rate});
    *bitRate_ = record;
}

void TCrate::ResetModule(uint8_t slot) {
    if (!HasCrate()) return;
    // The slot is sent as one bit: slot 3 gives 0x08. Only the low three bits count, so slot 9
    // gives 0x02, while resetSlot_ keeps the number as passed.
    Write({kRegReset, static_cast<uint8_t>(1u << (slot & 7))});
    *resetSlot_ = slot;
}

// Goes to the command identifier of the line and not to the crate's own, so no crate has to be
// present. The value is sent twice, with 20 ms after each message.
void TCrate::SendLineCommand(uint8_t value) {
    const uint16_t id = static_cast<uint16_t>(Line() | kLineCommandId);
    for (int i = 0; i < 2; ++i) {
        models::SendWrite(id, models::Message({value}));
        platform::WaitMs(20);
    }
}
