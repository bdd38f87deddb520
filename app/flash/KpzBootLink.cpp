/*
 * Exchanges boot-loader frames with one module and builds the enter and line-transfer procedures
 * on them. Sending goes through Send(), receiving through TakeFrame(), which removes a frame from
 * its source; a frame that does not fit the current read is therefore gone. EnterKpzBootLoader()
 * comes first, then TransferLine() for one line after another with the same LineRun, which carries
 * the address text and the first-poll mark from line to line. A line counts as done only when its
 * chunks were echoed and the module's status then accepted it.
 */
#include "flash/KpzBootLink.h"

#include "bus/CCommunication.h"
#include "bus/Cancom.h"
#include "platform/Clock.h"

#include <cstring>

namespace {

// With its terminator the text takes 13 bytes, which fits the 20-byte arrays it is copied into.
constexpr char SendNow[] = "00:00:00.000";
constexpr int LineAttempts = 21;
// TransferLine() waits 10 ms after reads 5 to 100, so a silent module costs 96 x 10 = 960 ms of
// waiting per attempt, plus the reads themselves.
constexpr int StatusReads = 101;

// Byte 0 of the driver's buffer is the length and the data follow, so length must not exceed 8.
// The command 0x1503 becomes 02 15 03. Without a driver nothing is sent, and the caller notices it
// as a missing answer.
void Send(uint16_t id, const uint8_t* data, uint8_t length) {
    if (!CanDriver || !CanDriver->Write2Can) return;
    uint8_t buffer[9] = {length};
    std::memcpy(buffer + 1, data, length);
    char time[20];
    std::strcpy(time, SendNow);
    CanDriver->Write2Can(id, buffer, time);
}

}  // namespace

// Bit 0 is kept clear because it selects the direction of the text: for 0x123 commands go to 0x122
// and chunks to 0x123.
KpzBootLink::KpzBootLink(uint16_t moduleId) : moduleId_(static_cast<uint16_t>(moduleId & 0xFFFE)) {}

// Two header bytes leave room for six characters in a CAN frame; longer text is cut, so callers
// split it first. Empty text gives the bare frame [15 00].
void KpzBootLink::SendChunk(const QByteArray& text) {
    uint8_t data[8] = {0x15, 0x00};
    const int n = static_cast<int>(text.size() > 6 ? 6 : text.size());
    std::memcpy(data + 2, text.constData(), static_cast<size_t>(n));
    Send(static_cast<uint16_t>(moduleId_ | 1), data, static_cast<uint8_t>(n + 2));
}

void KpzBootLink::SendCommand(uint16_t command) {
    const uint8_t data[2] = {0x15, static_cast<uint8_t>(command)};
    Send(moduleId_, data, 2);
}

// On entry to the readers id holds the line number in its top four bits; on return it holds the
// sender. It is set again before the second reader because the first one may have changed it.
KpzBootLink::Taken KpzBootLink::TakeFrame(uint16_t* id, uint8_t* buffer) {
    if (!CanDriver) return Taken::Nothing;
    char time[20];
    std::strcpy(time, SendNow);
    const uint16_t line = static_cast<uint16_t>(moduleId_ & 0xF000);
    std::memset(buffer, 0, 9);
    *id = line;
    bool got = CanDriver->ReadfBuff && CanDriver->ReadfBuff(id, buffer, time);
    if (!got) {
        *id = line;
        got = CanDriver->ReadfCan && CanDriver->ReadfCan(id, buffer, time);
    }
    if (!got) got = PopPendingBootMessage(id, buffer, time);
    if (!got) return Taken::Nothing;
    // ReadEcho() copies buffer[0] - 2 bytes from offset 3, so a length above 8 would read past the
    // nine bytes of the buffer.
    if (buffer[0] > 8) buffer[0] = 8;
    if (buffer[0] == 3 && buffer[1] == 0xD8) {
        // A module logs on meanwhile: it is answered at once, on the line it came from.
        const uint8_t answer[2] = {0xD8, 0x01};
        Send(static_cast<uint16_t>(*id & 0xFFFE), answer, 2);
        return Taken::LogOn;
    }
    return Taken::Frame;
}

// Only an empty source leads to another try, for at most 4 x 500 us = 2 ms of delay. A log-on or a
// foreign frame ends the call with empty text, and echo_ keeps the last real echo.
QByteArray KpzBootLink::ReadEcho() {
    for (int tries = 0; tries < 4; ++tries) {
        platform::YieldSlice();
        uint16_t id = 0;
        uint8_t buffer[9];
        const Taken taken = TakeFrame(&id, buffer);
        if (taken == Taken::Nothing) {
            if (CanDriver && CanDriver->CanDelayUS) CanDriver->CanDelayUS(500);
            continue;
        }
        if (taken == Taken::Frame && id == moduleId_ && buffer[0] >= 3 && buffer[1] == 0x15 && buffer[2] == 0x00) {
            echo_ = QByteArray(reinterpret_cast<const char*>(buffer + 3), buffer[0] - 2);
            return echo_;
        }
        return QByteArray();
    }
    return QByteArray();
}

uint16_t KpzBootLink::ReadStatus() {
    // Class 43 gives its status on request: the empty chunk is the request, and the wait gives it
    // time to answer.
    if (deviceClass_ == 43) {
        SendChunk(QByteArray());
        platform::WaitMs(1);
    }
    uint16_t id = 0;
    uint8_t buffer[9];
    if (TakeFrame(&id, buffer) != Taken::Frame || buffer[0] != 2) return 0;
    const uint16_t answer = static_cast<uint16_t>(moduleId_ + 1);
    // This test must come before the general one: 0x99 & 0x90 is 0x90, so the announcement would
    // otherwise count as a refusal.
    if (id == answer && buffer[1] == 0x15 && buffer[2] == 0x99) return flash::KpzAnnounced;
    if (id == moduleId_ || id == answer) return buffer[2];
    return 0;
}

namespace flash {

QString KpzStatusText(uint16_t status) {
    switch (status) {
    case 0x92: return QStringLiteral("ERROR S19_CHECKSUM");
    case 0x93: return QStringLiteral("ERROR S19_FLASH");
    case 0x94: return QStringLiteral("ERROR S19_ADDRESS");
    case 0x95: return QStringLiteral("ERROR S19_WRONGSTYPE");
    case 0x96: return QStringLiteral("ERROR S19_COMPARE");
    case 0x97: return QStringLiteral("ERROR S19_GENERAL_PROJECT_VERSION");
    case 0x98: return QStringLiteral("ERROR S19_UPDATE_VERSION_TO_HIGH");
    default: return QString();
    }
}

// At most ten reads are made, each followed by pauseMs and all but the last by 10 ms more. With a
// pause of 1000 ms a silent module fails after about 10 x 1000 + 9 x 10 = 10090 ms.
bool EnterKpzBootLoader(KpzBootLink& link, const KpzEnterRules& rules, uint16_t* last) {
    link.SendCommand(KpzEnter);
    bool repeated = false;
    for (int reads = 1;; ++reads) {
        const uint16_t status = link.ReadStatus();
        if (last) *last = status;
        if (status == KpzReady) return true;
        // The flag limits this to one repetition, so a module that goes on announcing itself is
        // not sent the command at every read.
        if (rules.repeatOnAnnouncement && status == KpzAnnounced && !repeated) {
            link.SendCommand(KpzEnter);
            repeated = true;
        }
        platform::WaitMs(rules.pauseMs);
        platform::YieldSlice();
        if (reads == 10) return false;
        if (rules.resendAfterReads != 0 && reads == rules.resendAfterReads) {
            link.SendCommand(KpzEnter);
            continue;  // read at once
        }
        platform::WaitMs(10);
    }
}

namespace {

// The next chunk from pos: up to six characters, ending early after a line feed.
QByteArray CutChunk(const QByteArray& line, qsizetype* pos) {
    // The line "S1130000\r\n" is cut into "S11300" and "00\r\n". The position moves on with each
    // character, so the next call continues where this one ended.
    QByteArray chunk;
    while (*pos < line.size() && chunk.size() < 6) {
        const char c = line.at((*pos)++);
        chunk.append(c);
        if (c == '\n') break;
    }
    return chunk;
}

bool AwaitEcho(KpzBootLink& link, const QByteArray& chunk, LineRun& run) {
    for (int p = 0; p < run.echoPolls; ++p) {
        const bool signalled = CanDriver && CanDriver->CanRcvEvnt && CanDriver->CanRcvEvnt();
        // Reading at every fifth poll as well means that a missing receive event only delays the
        // echo. Without events, 501 polls give 101 reads, or about 202 ms of delay at 2 ms each.
        if (p == 0 || signalled || p % 5 == 0) {
            if (link.ReadEcho() == chunk) return true;
        }
        if (run.yieldEachPoll) platform::YieldSlice();
    }
    return false;
}

// The address is spread over two chunks. For the S2 record "S21408", "003000" the first chunk
// gives "0x08" after type and count are skipped, and the second adds "0030", so "0x080030" is
// shown.
void ShowEcho(const QByteArray& echo, LineRun& run) {
    if (run.addressPending) {
        run.addressText += QString::fromLatin1(echo.left(4));
        if (run.address) run.address(run.addressText);
        run.addressPending = false;
    }
    if (echo.startsWith('S')) {
        run.addressText = QStringLiteral("0x") + QString::fromLatin1(echo.mid(4));
        run.addressPending = true;
        if (run.messageColor) run.messageColor(0);
        if (run.message) run.message(run.recordMessage);
    }
    if (run.echoMatched) run.echoMatched(echo);
}

}  // namespace

// A failed attempt sends the line again from its first chunk. Echo time-outs, refusals and status
// time-outs share one attempt counter. The last status is written by status reads only, so after
// an echo time-out it still holds an earlier one, possibly that of the previous line.
bool TransferLine(KpzBootLink& link, const QByteArray& line, LineRun& run, uint16_t* lastStatus) {
    for (int attempt = 0;;) {
        if (attempt >= LineAttempts) return false;
        // A stop is heeded between attempts only, so a line is not broken off in the middle of its
        // chunks.
        if (attempt > 0 && run.stopping && run.stopping()) return false;
        // The chunks of the line, each echoed.
        bool echoed = true;
        qsizetype pos = 0;
        for (;;) {
            const QByteArray chunk = CutChunk(line, &pos);
            link.SendChunk(chunk);
            // The mark lives in the run, not in this call, so the longer first pause happens once
            // for the whole file.
            if (!run.polled) {
                run.polled = true;
                if (run.firstPollPauseMs > 0) platform::WaitMs(run.firstPollPauseMs);
            }
            if (!AwaitEcho(link, chunk, run)) {
                echoed = false;
                break;
            }
            ShowEcho(link.EchoText(), run);
            const bool lineEnd = chunk.endsWith('\n') || (chunk.size() >= 2 && chunk.at(chunk.size() - 2) == '\r');
            if (lineEnd || pos >= line.size()) break;
        }
        if (!echoed) {
            if (run.message) run.message(QStringLiteral("Time Out"));
            ++attempt;
            if (run.failureStep) run.failureStep(LineFailure::EchoTimeOut);
            continue;
        }
        if (run.lineEchoed) run.lineEchoed(run.addressText);
        // The module's verdict.
        for (int reads = 1;; ++reads) {
            // A status that neither accepts nor refuses, such as 0 or a late 0x81, just leads to
            // the next read. The first four reads follow each other without a wait.
            const uint16_t status = link.ReadStatus();
            if (lastStatus) *lastStatus = status;
            if (status == KpzLineTaken) {
                if (run.stepProgress) run.stepProgress();
                return true;
            }
            if (KpzRefused(status)) {
                if (run.messageColor) run.messageColor(255);
                const QString text = KpzStatusText(status);
                if (!text.isEmpty() && run.message) run.message(text);
                // A line refused at every attempt spends 21 x 500 ms = 10.5 seconds here before it
                // is given up.
                platform::WaitMs(500);
                ++attempt;
                if (run.failureStep) run.failureStep(LineFailure::Refused);
                break;
            }
            if (reads >= StatusReads) {
                if (run.message) run.message(QStringLiteral("Time Out"));
                ++attempt;
                if (run.failureStep) run.failureStep(LineFailure::StatusTimeOut);
                break;
            }
            if (reads >= 5) platform::WaitMs(10);
        }
    }
}

// "0x1F" gives 1 * 16 + 15 = 31, and "0x12G" stops at the G and gives 18. Decimal text is
// stricter: "12a" or a number above 32 bits gives 0.
uint32_t ParseNumberText(const QString& text) {
    const QByteArray t = text.toLatin1();
    if (t.startsWith("0x") || t.startsWith("0X")) {
        uint32_t value = 0;
        for (qsizetype i = 2; i < t.size() && i < 10 && static_cast<unsigned char>(t.at(i)) > '/'; ++i) {
            const char c = t.at(i);
            int digit = -1;
            if (c >= '0' && c <= '9') digit = c - '0';
            if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            if (digit < 0) break;
            value = (value << 4) | static_cast<uint32_t>(digit);
        }
        return value;
    }
    bool ok = false;
    const uint32_t value = text.trimmed().toUInt(&ok);
    return ok ? value : 0;
}

}  // namespace flash
