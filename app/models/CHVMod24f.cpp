/*
 * Exchanges values with high-voltage modules over the CAN bus and keeps the last known ones in
 * cached cells. A read builds a short request and passes it through Ask or AskOnce, which drain
 * waiting messages first; on success the value, a valid mark and the time text go into the cell.
 * In the looping reads a failed attempt goes to HandleCommError, which sets commState_, and the
 * loop repeats while that says CommRetrying. Writes wait for no answer, so their caches hold what
 * was sent. Some results depend on earlier calls: ReadModuleInfo must have filled the firmware
 * text before the release-dependent methods are used.
 */
#include "models/CHVMod24f.h"

#include "bus/CCommunication.h"
#include "models/CommGuard.h"
#include "models/CopyReversed.h"
#include "models/KeptMessages.h"
#include "models/ModelEnvironment.h"
#include "platform/OperatorDialogs.h"
#include "platform/ProgramExit.h"
#include "platform/VclTimer.h"
#include "platform/AccessCodes.h"
#include "platform/Clock.h"
#include "platform/HandOver.h"

#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>

// DrainPending files a message whose first data byte is 0x15 in the first slot with used at 0,
// while it holds the mutex below. Byte 0 of the stored message is the length and the data follows
// from byte 1.
PendingBootMessage PendingBootMessages[PendingBootMessageSlots] = {};
std::mutex PendingBootMessagesLock;

namespace {

// First data byte of a request; the second is the item. Channel commands carry the channel number
// third, so their value starts at data byte 3, while the values of module, identity, all-channel
// and long commands start at data byte 2 and those of group and indexed commands at 4 or, for a
// user nominal value, at 3.
constexpr uint8_t kChannelFloat = 0x41;
constexpr uint8_t kChannelWord = 0x40;
constexpr uint8_t kModuleWord = 0x10;
constexpr uint8_t kModuleFloat = 0x11;
constexpr uint8_t kIdentity = 0x12;
constexpr uint8_t kService = 0x13;
constexpr uint8_t kIndexed = 0x14;
constexpr uint8_t kGroup = 0x20;
constexpr uint8_t kAllChannels = 0x21;
constexpr uint8_t kLong = 0x22;

// Supplies record float entries.
enum SupplyEntry {
    // Positions in supplies_.krlp, not the indices sent to the module; kSupplyIndexEntry
    // translates between them. Index 0 goes to entry 1 (kP24) and index 6 to entry 5 (kEntry6). No
    // index leads to kLineVoltage, which ReadLineVoltage fills through its own float item.
    kLineVoltage = 0,
    kP24 = 1,
    kP15 = 2,
    kP5 = 3,
    kN15 = 4,
    kEntry6 = 5,
    kTemperature = 6,
    kEntry4 = 7,
};
// Entry of each supplies index [C4 i].
constexpr int kSupplyIndexEntry[7] = {kP24, kP15, kP5, kN15, kEntry4, kTemperature, kEntry6};

// Builds a frame in the driver's layout, length first: Message({0xC4, 3}) gives the bytes 2, 0xC4,
// 3. A CAN frame carries at most eight data bytes, so the list must not be longer.
CanMessage Message(std::initializer_list<uint8_t> bytes) {
    CanMessage m;
    m.bytes[0] = static_cast<uint8_t>(bytes.size());
    int i = 1;
    for (uint8_t b : bytes) m.bytes[i++] = b;
    return m;
}

// Timers belong to the GUI thread; a request on a firmware-update worker hands the switch over.
void SetTimerEnabled(VclTimer* timer, bool on) {
    // The switch may run later on the timer's own thread, when the timer could already be
    // destroyed. The QPointer then reads as null and the lambda does nothing.
    if (!timer) return;
    QPointer<VclTimer> guarded(timer);
    platform::RunOnThreadOf(timer, [guarded, on] {
        if (guarded) guarded->SetEnabled(on);
    });
}

// Called between attempts and between drained messages, so that a long exchange does not keep the
// thread to itself.
void Yield() { platform::YieldSlice(); }

// Bytes beyond the data length are no part of the reply: clear them so that nothing of the
// request (which shared the buffer) is read as a value.
void ClearBeyondLength(CanMessage& m) {
    // A length byte above 8 is cut to 8, the most a CAN frame holds. With a length of 3 the loop
    // clears bytes[4] to bytes[8].
    uint8_t len = m.bytes[0] > 8 ? 8 : m.bytes[0];
    m.bytes[0] = len;
    for (int i = 1 + len; i < 9; ++i) m.bytes[i] = 0;
}

// Accept test for Ask: a reply with a different channel number in its third data byte counts as a
// failed attempt, so another channel's value is not stored in this cell.
bool EchoesChannel(const CanMessage& request, const CanMessage& reply) {
    return reply.data()[2] == request.data()[2];
}
// Accept test for the single-opcode requests, where the opcode is the one thing the reply can
// repeat from the request.
bool EchoesOpcode(const CanMessage& request, const CanMessage& reply) {
    return reply.data()[0] == request.data()[0];
}

// Takes a fixed-width field that need not be terminated: it stops at the first zero byte or after
// n characters, whichever comes first.
std::string Text(const uint8_t* bytes, int n) {
    std::string s;
    for (int i = 0; i < n && bytes[i] != 0; ++i) s.push_back(static_cast<char>(bytes[i]));
    return s;
}

// Expects 0 to 15; the callers in ReadModuleInfo mask or shift their byte down to four bits first.
char HexDigit(unsigned n) { return static_cast<char>(n < 10 ? '0' + n : 'a' + (n - 10)); }

// A function-local static is built on first use, which the language makes thread-safe, so the
// mutex exists even for a caller that runs during start-up of other static objects.
std::mutex& ConfirmTextMutex() {
    static std::mutex m;
    return m;
}
// A value given by SetExpectedConfirmText (empty: none; the settings then decide).
std::string& ConfirmTextOverride() {
    static std::string text;
    return text;
}

}  // namespace

// Works on the whole text: one unsuitable character rejects it, so "AB-1" gives an empty string
// and not "AB1". The ranges are written out instead of using a locale-dependent character test,
// which keeps accented letters out.
std::string KrlpSafeName(const std::string& text) {
    for (char c : text) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return std::string();
    }
    return text;
}

// =================================================================================================
// Channel part
// =================================================================================================

CHVChn24f::CHVChn24f() {
    // Default names run from "Channel 0"; snprintf cuts a name that does not fit its buffer and
    // still terminates it.
    for (int i = 0; i < KrlpMaxChannels; ++i) std::snprintf(ChannelName[i], sizeof ChannelName[i], "Channel %d", i);
}

// Keeps the low four bits, 0 to 15, because the line has just the four bits above bit 11 in a
// 16-bit identifier word.
uint8_t CHVChn24f::Line() { return static_cast<uint8_t>(models::CanLine() & 0x0F); }

uint16_t CHVChn24f::GetCanId() const {
    return static_cast<uint16_t>(((Line() << 12) | identifier_) & 0xFFFE);
}

void CHVChn24f::Send(uint16_t id, const CanMessage& message, char* time) {
    // Nothing goes on the bus while the operator is being asked about a failed request.
    if (BusRequestsHeld()) return;
    // Without a driver or its write function the message is dropped and the caller is not told;
    // the same holds for a write during the operator question above.
    if (CanDriver && CanDriver->Write2Can) CanDriver->Write2Can(id, message.bytes, time);
}

void CHVChn24f::SendNow(uint16_t id, const CanMessage& message) {
    // For writes whose time nobody keeps: the driver gets a local buffer, and its contents end
    // with this call.
    char time[24] = "00:00:00.000";
    Send(id, message, time);
}

// One attempt without retry, operator question or change of commState_; the caller decides what a
// failure means. The time buffer must be large enough for the driver's time text; the callers here
// pass 24 characters.
bool CHVChn24f::AskOnce(uint16_t id, const CanMessage& request, CanMessage& reply, char* time, uint8_t minLength) {
    if (BusRequestsHeld() || contact_.FailsAtOnce(commState_)) return false;
    // Waiting messages are taken off the line before the request goes out, so that status events
    // are shown and old traffic does not pile up in front of the reply.
    CHVMod24f::DrainPending();
    // The driver writes the reply over the request in the same buffer, so it works on a copy and
    // the request stays intact for the echo test and for the next attempt.
    reply = request;
    std::strcpy(time, NoDelayTimeText);
    bool answered = CanDriver && CanDriver->WriteReadfCan && CanDriver->WriteReadfCan(id, reply.bytes, time);
    if (answered) ClearBeyondLength(reply);
    // A reply shorter than the fields read is no answer: its missing bytes are not values.
    return answered && reply.length() >= minLength;
}

// Repeats AskOnce until a long enough, accepted reply arrives or HandleCommError stops asking for
// a retry. On true the caller must still call Answered(), since this method leaves commState_ and
// retryCount_ as they were. A null accept skips the echo test, and a null validToClear means that
// the caller has no mark to clear.
bool CHVChn24f::Ask(uint16_t id, const CanMessage& request, CanMessage& reply, char* time, AcceptFn accept,
                    int16_t* validToClear, uint8_t minLength) {
    do {
        if (BusRequestsHeld()) return false;  // the cell stays as it is
        if (AskOnce(id, request, reply, time, minLength) && (!accept || accept(request, reply))) return true;
        HandleCommError();
        // Only the mark changes; the cell keeps its last value, so a reader has to look at valid
        // before it uses the number.
        if (validToClear) *validToClear = InvalidMark;
        Yield();
    } while (commState_ == CommRetrying);
    return false;
}

// Decides what follows a failed attempt and reports it through commState_: a silent retry, or a
// question to the operator whose answer becomes retry, ignore or abort. The calling loops test
// commState_ right after this returns, so each path has to leave it at the intended state.
void CHVChn24f::HandleCommError() {
    if (commState_ == CommIgnored) {
        // Not answering since the operator's Ignore: nobody is asked again.
        retryCount_ = 0;
        contact_.Failed(identifier_);
        return;
    }
    KrlpSurroundings& env = Krlp();
    // The test below is "not above the limit", so with 3 the first four failures in a row retry
    // silently and the fifth brings the question. With a class-60 module in the grid window it is
    // eleven silent retries and a question at the twelfth.
    int limit = 3;
    if (CHVMod24f* grid = env.WindowModule(ProgramWindow::KrlpGrid); grid && grid->GetDeviceClass() == 60) limit = 10;
    if (retryCount_ <= limit) {
        commState_ = CommRetrying;
        ++retryCount_;
        platform::WaitMs(1);
        Yield();
        return;
    }

    // Remembers just the timers that were running, so that one which was already off is not
    // switched on when the question is over.
    std::vector<VclTimer*> stopped;
    for (VclTimer* timer : env.CommErrorTimers()) {
        if (timer && timer->Enabled()) {
            SetTimerEnabled(timer, false);
            stopped.push_back(timer);
        }
    }
    models::ModelEnvironment& program = models::Environment();
    program.StopMainTimers(models::LogOnAndStatus);

    char status[256] = "";
    if (CanDriver && CanDriver->GetCanStatus) CanDriver->GetCanStatus(Line(), status);
    // Terminates the text whatever the driver wrote, before it is converted to a QString.
    status[sizeof status - 1] = '\0';
    program.ShowBusStatus(QString::fromLatin1(status), models::BusStatusColour::KeepUnlessOk);

    platform::MessageRequest box;
    box.text = QStringLiteral("Communication error!");
    box.buttons = platform::Buttons::AbortRetryIgnore;
    box.defaultAnswer = platform::Answer::Abort;
    platform::Answer answer;
    {
        // While the box waits for an answer, other handlers can still run. The hold makes
        // BusRequestsHeld() true for them, so they send nothing and open no second question. It
        // has to end with this block, because the answers below send messages themselves.
        BusRequestHold hold;
        answer = platform::MessageBox(box);
    }

    // The count starts at zero again, so the operator's Retry buys a full new series of silent
    // attempts. Modules of class 20 and 29 also get a service message first, which sets them back
    // into the mode the program is in.
    if (answer == platform::Answer::Retry) {
        commState_ = CommRetrying;
        retryCount_ = 0;
        const bool percent = env.PercentMode(ProgramWindow::KrlpPanel) || env.PercentMode(ProgramWindow::KrlpGrid);
        for (CHVMod24f* module : env.RegisteredModules()) {
            if (!module || (module->GetDeviceClass() != 20 && module->GetDeviceClass() != 29)) continue;
            if (percent && env.ServiceSwitch()) {
                // The serial number goes out as three bytes, highest first: 0x123456 is sent as 12
                // 34 56. The insertion mode set afterwards equals the second byte of the message,
                // 3 here and 4 in the short form.
                const uint32_t serial = module->GetSerialNumber();
                env.SendService(Message({0xE0, 0x03, 0x00, static_cast<uint8_t>(serial >> 16),
                                         static_cast<uint8_t>(serial >> 8), static_cast<uint8_t>(serial)}));
                env.SetInsertionMode(3);
            } else {
                env.SendService(Message({0xE0, 0x04}));
                env.SetInsertionMode(4);
            }
        }
    } else if (answer == platform::Answer::Ignore) {
        // CommIgnored lasts beyond this request: later failures take the early return at the top
        // and do not bring the question again.
        commState_ = CommIgnored;
        retryCount_ = 0;
        // The module counts as not answering (the timers run again below).
        contact_.Ignored(identifier_, {});
        for (CHVMod24f* module : env.RegisteredModules()) {
            if (!module || module->GetDeviceClass() != 20) continue;
            env.SetInsertionMode(4);
            env.SendService(Message({0xE0, 0x04}));
        }
    } else {
        commState_ = CommAborted;
        program.ShowMainStatus(QStringLiteral("CAN Communication interrupted, please push button reset CAN!"));
        // The modules are logged off and the line released first, so that the next start finds them.
        program.ReleaseModulesForExit();
        platform::ExitProgram(1);
    }

    // Runs after each answer, in the reverse sense of the stop above; the main timers follow, so
    // polling resumes once commState_ is settled.
    for (VclTimer* timer : stopped) SetTimerEnabled(timer, true);
    program.StartMainTimers(models::LogOnAndStatus);
    // The grid window's activation touches widgets: only on the GUI thread.
    // Its reads must not make the failed request look answered to the caller that asked for it.
    if (VclTimer* grid = program.WindowRefreshTimer(ProgramWindow::KrlpGrid);
        grid && QThread::currentThread() == grid->thread() && grid->Enabled()) {
        // The activation can end in Answered() or in another call of this method, and both change
        // these fields. After a Retry the waiting loop must still find CommRetrying, or it would
        // give up its request.
        const int32_t state = commState_;
        const uint8_t retries = retryCount_;
        env.GridFormActivate();
        commState_ = state;
        retryCount_ = retries;
    }
}

// ----- channel floats ----------------------------------------------------------------------------

void CHVChn24f::WriteChannelFloat(uint8_t item, ValueCellF& cache, ValueCellF cell) {
    // The four zeros reserve room for the float in data bytes 3 to 6, so the length byte is
    // already 7 when the value is filled in.
    CanMessage m = Message({kChannelFloat, item, channel_, 0, 0, 0, 0});
    FloatToWire(m.data() + 3, cell.value);
    // The cell is a by-value copy: its time buffer is handed to the send, and the copy then
    // becomes the cache with that time. The value is what was requested; a later read replaces it
    // with what the module reports.
    SendCellNow(static_cast<uint16_t>(GetCanId() | KindWriteA), m, cell.time);
    cache = cell;
}

// The minimum of 7 is command, item, channel and four float bytes. A failed read returns the last
// value marked invalid; while requests are held the cell comes back untouched.
ValueCellF CHVChn24f::ReadChannelFloat(uint8_t item, ValueCellF& cell) {
    CanMessage reply;
    char time[24];
    if (Ask(static_cast<uint16_t>(GetCanId() | KindReadA), Message({kChannelFloat, item, channel_}), reply, time,
            EchoesChannel, &cell.valid, 7)) {
        cell.value = FloatFromWire(reply.data() + 3);
        cell.valid = ValidMark;
        CopyTimeText(cell.time, time);
        Answered();
    }
    return cell;
}

// Voltage and current share one record, one mark and one time, but take two requests. The mark
// tells about the latest request alone, so after ReadVnominal the current half is current only
// once ReadInominal has been answered too.
NominalPairCell CHVChn24f::ReadPair(uint8_t item, NominalPairCell& pair, bool first) {
    CanMessage reply;
    char time[24];
    if (Ask(static_cast<uint16_t>(GetCanId() | KindReadA), Message({kChannelFloat, item, channel_}), reply, time,
            EchoesChannel, &pair.valid, 7)) {
        (first ? pair.first : pair.second) = FloatFromWire(reply.data() + 3);
        pair.valid = ValidMark;
        CopyTimeText(pair.time, time);
        Answered();
    }
    return pair;
}

void CHVChn24f::SetVset(ValueCellF cell) { WriteChannelFloat(0x00, vset_, cell); }
void CHVChn24f::SetIset(ValueCellF cell) { WriteChannelFloat(0x01, iset_, cell); }
void CHVChn24f::SetVbounds(ValueCellF cell) { WriteChannelFloat(0x04, vbounds_, cell); }
void CHVChn24f::SetIbounds(ValueCellF cell) { WriteChannelFloat(0x05, ibounds_, cell); }
void CHVChn24f::SetRegCvP(ValueCellF cell) { WriteChannelFloat(0x12, reg_[0], cell); }
void CHVChn24f::SetRegCvI(ValueCellF cell) { WriteChannelFloat(0x13, reg_[1], cell); }
void CHVChn24f::SetRegCvD(ValueCellF cell) { WriteChannelFloat(0x14, reg_[2], cell); }
void CHVChn24f::SetRegCcP(ValueCellF cell) { WriteChannelFloat(0x15, reg_[3], cell); }
void CHVChn24f::SetRegCcI(ValueCellF cell) { WriteChannelFloat(0x16, reg_[4], cell); }
void CHVChn24f::SetRegCcD(ValueCellF cell) { WriteChannelFloat(0x17, reg_[5], cell); }
void CHVChn24f::SetRegMinCurrent(ValueCellF cell) {
    // The limit is not kept by the model, so the cache argument is a throwaway cell;
    // SetRegMaxCurrent works the same way.
    ValueCellF scratch;
    WriteChannelFloat(0x18, scratch, cell);
}
void CHVChn24f::SetRegMaxCurrent(ValueCellF cell) {
    ValueCellF scratch;
    WriteChannelFloat(0x19, scratch, cell);
}

ValueCellF CHVChn24f::ReadVset() { return ReadChannelFloat(0x00, vset_); }
ValueCellF CHVChn24f::ReadIset() { return ReadChannelFloat(0x01, iset_); }
ValueCellF CHVChn24f::ReadVmeas() { return ReadChannelFloat(0x02, vmeas_); }
ValueCellF CHVChn24f::ReadImeas() { return ReadChannelFloat(0x03, imeas_); }
ValueCellF CHVChn24f::ReadVbounds() { return ReadChannelFloat(0x04, vbounds_); }
ValueCellF CHVChn24f::ReadIbounds() { return ReadChannelFloat(0x05, ibounds_); }
NominalPairCell CHVChn24f::ReadVnominal() { return ReadPair(0x06, nominal_, true); }
NominalPairCell CHVChn24f::ReadInominal() { return ReadPair(0x07, nominal_, false); }
NominalPairCell CHVChn24f::ReadVnominalNeg() { return ReadPair(0x10, nominalNeg_, true); }
NominalPairCell CHVChn24f::ReadInominalNeg() { return ReadPair(0x11, nominalNeg_, false); }
ValueCellF CHVChn24f::ReadRegCvP() { return ReadChannelFloat(0x12, reg_[0]); }
ValueCellF CHVChn24f::ReadRegCvI() { return ReadChannelFloat(0x13, reg_[1]); }
ValueCellF CHVChn24f::ReadRegCvD() { return ReadChannelFloat(0x14, reg_[2]); }
ValueCellF CHVChn24f::ReadRegCcP() { return ReadChannelFloat(0x15, reg_[3]); }
ValueCellF CHVChn24f::ReadRegCcI() { return ReadChannelFloat(0x16, reg_[4]); }
ValueCellF CHVChn24f::ReadRegCcD() { return ReadChannelFloat(0x17, reg_[5]); }
ValueCellF CHVChn24f::ReadRegMinCurrent() {
    // A new cell for each call means that a failed read cannot return a value from an earlier one.
    ValueCellF fresh;
    return ReadChannelFloat(0x18, fresh);
}
ValueCellF CHVChn24f::ReadRegMaxCurrent() {
    ValueCellF fresh;
    return ReadChannelFloat(0x19, fresh);
}
// Despite the names, both items are requested and decoded as floats, with the same seven-byte
// reply as the other channel floats.
ValueCellF CHVChn24f::ReadVdacWord() { return ReadChannelFloat(0x80, vdac_); }
ValueCellF CHVChn24f::ReadIdacWord() { return ReadChannelFloat(0x81, idac_); }

// Asks for the channel given, not the one under the cursor. One cell serves all channels, so after
// a failure it can still hold the value of the channel asked before; the valid mark tells the
// difference. fineFlag may be null and is left alone when there is no answer.
ValueCellF CHVChn24f::ReadImeasFine(uint8_t channel, uint8_t* fineFlag) {
    CanMessage reply;
    char time[24];
    if (Ask(static_cast<uint16_t>(GetCanId() | KindReadA), Message({kChannelFloat, 0x09, channel}), reply, time,
            EchoesChannel, &imeasFine_.valid, 8)) {
        float value = FloatFromWire(reply.data() + 3);
        // The eighth data byte says that the value needs the factor of one million: 0.0025 with
        // the flag set becomes 2500.
        if (reply.data()[7] == 1) {
            if (fineFlag) *fineFlag = 1;
            // Scales only while the product still fits a float, that is below about 3.4e32; a
            // larger number stays unscaled instead of turning into infinity.
            if (std::fabs(value) < std::numeric_limits<float>::max() * 1e-6f) value *= 1e6f;
        } else if (fineFlag) {
            *fineFlag = 0;
        }
        imeasFine_.value = value;
        imeasFine_.valid = ValidMark;
        CopyTimeText(imeasFine_.time, time);
        Answered();
    }
    return imeasFine_;
}

// ----- channel words -----------------------------------------------------------------------------

void CHVChn24f::WriteChannelWord(uint8_t item, ValueCell16& cache, ValueCell16 cell) {
    // Same scheme as the float write, with a two-byte value in data bytes 3 and 4.
    CanMessage m = Message({kChannelWord, item, channel_, 0, 0});
    U16ToWire(m.data() + 3, cell.value);
    SendCellNow(static_cast<uint16_t>(GetCanId() | KindWriteA), m, cell.time);
    cache = cell;
}

ValueCell16 CHVChn24f::ReadChannelWord(uint8_t item, ValueCell16& cell) {
    CanMessage reply;
    char time[24];
    // Five bytes are command, item, channel and the two bytes of the word; a shorter reply counts
    // as a failed attempt.
    if (Ask(static_cast<uint16_t>(GetCanId() | KindReadA), Message({kChannelWord, item, channel_}), reply, time,
            EchoesChannel, &cell.valid, 5)) {
        cell.value = U16FromWire(reply.data() + 3);
        cell.valid = ValidMark;
        CopyTimeText(cell.time, time);
        Answered();
    }
    return cell;
}

ValueCell16 CHVChn24f::ReadChannelStatus() { return ReadChannelWord(0x00, status_); }
void CHVChn24f::SetChannelControl(ValueCell16 cell) { WriteChannelWord(0x01, control_, cell); }
ValueCell16 CHVChn24f::ReadChannelControl() { return ReadChannelWord(0x01, control_); }
void CHVChn24f::SetChannelEventStatus(ValueCell16 cell) { WriteChannelWord(0x02, eventStatus_, cell); }
ValueCell16 CHVChn24f::ReadChannelEventStatus() { return ReadChannelWord(0x02, eventStatus_); }
void CHVChn24f::SetChannelEventMask(ValueCell16 cell) { WriteChannelWord(0x03, eventMask_, cell); }
ValueCell16 CHVChn24f::ReadChannelEventMask() { return ReadChannelWord(0x03, eventMask_); }

// =================================================================================================
// Groups
// =================================================================================================

GroupRecord CHVGrp24f::ReadGroup(uint8_t n) {
    if (n >= GroupCount) return GroupRecord{};  // no such group: refused without bus traffic
    // A reference into the array, so the read below updates the cached group and the returned
    // record is a copy of it.
    GroupRecord& record = groups_[n];
    CanMessage reply;
    char time[24];
    // Eight bytes are needed because members sits in data bytes 4 and 5 and config in 6 and 7. A
    // failure marks just this group invalid and keeps its last contents.
    if (Ask(static_cast<uint16_t>(GetCanId() | KindReadA), Message({kGroup, 0x00, n, 0x00}), reply, time, nullptr,
            &record.valid, 8)) {
        record.members = U16FromWire(reply.data() + 4);
        record.config = U16FromWire(reply.data() + 6);
        record.valid = ValidMark;
        CopyTimeText(record.time, time);
        Answered();
    }
    return record;
}

void CHVGrp24f::WriteGroup(GroupRecord record, uint8_t n) {
    if (n >= GroupCount) return;  // no such group: refused without bus traffic
    // Same byte layout as the reply read in ReadGroup. The write goes to bank B although the read
    // uses bank A.
    CanMessage m = Message({kGroup, 0x00, n, 0x00, 0, 0, 0, 0});
    U16ToWire(m.data() + 4, record.members);
    U16ToWire(m.data() + 6, record.config);
    SendNow(static_cast<uint16_t>(GetCanId() | KindWriteB), m);
    groups_[n] = record;
}

// =================================================================================================
// Module part: frame, drain, identifiers
// =================================================================================================

void CHVMod24f::SetModuleId(uint16_t word) {
    // Bit 0x200 is forced on: 0x008 becomes 0x208. DrainPending relies on that bit, as it takes a
    // 0xC0 message for a status event only when the bit is clear. SetIdentifier gives the channel
    // part the same identifier, so channel and module requests reach one module.
    moduleIdentifier_ = static_cast<uint16_t>(word | 0x200);
    SetIdentifier(moduleIdentifier_);
}

uint32_t CHVMod24f::GetModuleCanId() const {
    const uint32_t line = Line();
    return ((line >> 4) << 16) | (((line << 12) | moduleIdentifier_) & 0xFFFE);
}

void CHVMod24f::SetLogOn(uint8_t flag) {
    logOn_ = flag;
    char time[24] = "00:00:00.000";
    if (CanDriver && CanDriver->LogOnOff) CanDriver->LogOnOff(static_cast<uint16_t>(GetModuleCanId()), flag, time);
}

void CHVMod24f::DrainMessages(uint16_t* w, uint8_t* m) {
    (void)w;
    (void)m;
    DrainPending();
}

// The drain takes every pending message of the line and never sends a request of its own: what it
// needs of a module (the device type of the class-21 window's module) is the cached value.
void CHVMod24f::DrainPending() {
    // Loops until neither the driver's buffer nor the line has a message left. A message is
    // handled by the first branch that fits: status event, boot message, then the service check,
    // after which KeepIfWanted decides.
    KrlpSurroundings& env = Krlp();
    if (!CanDriver || BusRequestsHeld()) return;
    const uint16_t lineWord = static_cast<uint16_t>(Line() << 12);
    for (;;) {
        // The identifier is passed by pointer and overwritten by the driver, so it starts from the
        // line bits again for each read, also before the second source is tried below.
        uint16_t w = lineWord;
        Yield();
        CanMessage m;
        char time[24] = "00:00:00.000";
        // The buffer is asked before the line, so messages received earlier are handled first.
        bool got = CanDriver->ReadfBuff && CanDriver->ReadfBuff(&w, m.bytes, time);
        if (!got) {
            w = lineWord;
            got = CanDriver->ReadfCan && CanDriver->ReadfCan(&w, m.bytes, time);
        }
        if (!got) return;
        ClearBeyondLength(m);
        const uint8_t len = m.length();
        const uint8_t* d = m.data();

        // A status event [C0 s1 s2] needs all three bytes; a shorter one reports nothing.
        if ((w & 0x200) == 0 && len >= 1 && d[0] == 0xC0) {
            // The event ends here and is not offered to KeepIfWanted.
            if (len < 3) continue;
            const uint8_t s1 = d[1];
            const uint8_t s2 = d[2];
            // The device address is bits 3 to 8 of the identifier; the mask removes the line bits
            // above them. Identifier 0x1048 gives address 9.
            const QString address = QString::number((w >> 3) & 0x3F);
            models::ModelEnvironment& program = models::Environment();
            auto all = [&](const char* text) {
                const QString line = QString::fromUtf8(text) + address;
                program.ShowWindowStatus(ProgramWindow::KrlpPanel, line);
                program.ShowWindowStatus(ProgramWindow::KrlpPanel16, line);
                program.ShowWindowStatus(ProgramWindow::KrlpGrid, line);
            };
            // The bits of s1 are good when set, so a cleared bit raises a text, while bit 0x40 of
            // s2 raises one when set. With s1 = 0x21 and s2 = 0x40 the safety-loop text and then
            // the temperature text are shown. Several texts can follow from one event, each
            // replacing or following the one before in the same windows.
            if (!(s1 & 0x01)) all("Sum error flag is occured at CAN device ");
            // Bit 0x40 of s1 is judged only when the 16-channel panel holds a class-21 module of
            // this type, since the bit being clear is not reported for others.
            if (CHVMod24f* m16 = env.WindowModule(ProgramWindow::KrlpPanel16);
                m16 && m16->GetDeviceClass() == 21 && m16->GetDeviceType() == "Q3M7R" && !(s1 & 0x40))
                program.ShowWindowStatus(ProgramWindow::KrlpPanel16,
                                         QStringLiteral("Hardware voltage limit to low at CAN device ") + address);
            if (!(s1 & 0x04)) all("Savetyloop is not closed at CAN device ");
            if (s2 & 0x40) all("Temperature greater than 55\u00B0C at CAN device ");
            if (!(s1 & 0x20)) all("Voltage supplies are out of bounds at CAN device ");
            // 0x25 is 0x01, 0x04 and 0x20 together, so this text appears only when none of the
            // texts tied to those three bits was raised and s2 is zero.
            if (s2 == 0 && (s1 & 0x25) == 0x25) all("ECC at CAN device ");
            continue;
        }
        if (len >= 1 && d[0] == 0x15) {
            // The slots are a global shared beyond this object, and the drain can run on a
            // firmware-update worker as well as on the GUI thread; the search and the filling must
            // be one step.
            std::lock_guard<std::mutex> hold(PendingBootMessagesLock);
            for (PendingBootMessage& slot : PendingBootMessages) {
                if (slot.used) continue;
                slot.identifier = w;
                // Clears what an earlier, longer message may have left behind, then stores the
                // length and just that many bytes. The slot is marked used last.
                std::memset(slot.message, 0, sizeof slot.message);
                slot.message[0] = len;
                std::memcpy(slot.message + 1, d, len);
                slot.used = 1;
                break;
            }
            continue;  // all ten slots used: the message is lost
        }
        // Unlike the two branches above, this one has no continue, so the message still reaches
        // KeepIfWanted. It needs the service switch and is skipped for identifiers whose bits 3 to
        // 9 are all set.
        if (len == 3 && d[0] == 0xD8 && env.ServiceSwitch() && (w & 0x3F8) != 0x3F8) {
            env.SetInsertionMode(4);
            CHVMod24f* grid = env.WindowModule(ProgramWindow::KrlpGrid);
            if (grid && grid->GetServiceMode()) {
                // The third data byte selects the form: for the listed values the service message
                // carries the serial number chosen in the grid and so concerns one module; for
                // others the short form goes out.
                switch (d[2]) {
                case 24: case 27: case 38: case 39: case 40: case 41: case 42: case 60: case 70: case 90: {
                    const uint32_t serial = env.GridServiceSerial();
                    env.SendService(Message({0xE0, 0x04, 0x00, static_cast<uint8_t>(serial >> 16),
                                             static_cast<uint8_t>(serial >> 8), static_cast<uint8_t>(serial)}));
                    break;
                }
                default:
                    env.SendService(Message({0xE0, 0x04}));
                }
            }
        }
        // Log-ons stay for the registry's scan, boot announcements of the other families for
        // their firmware update; every other message is dropped.
        KeepIfWanted(w, m.bytes, time);
    }
}

// =================================================================================================
// Module items
// =================================================================================================

uint16_t CHVMod24f::ReadModuleWord(uint8_t item, uint16_t& cache, bool busyRule) {
    // Has its own loop instead of using Ask, because a failed attempt must first be checked
    // against a running flash-all before the operator can be asked.
    CanMessage reply;
    char time[24];
    const CanMessage request = Message({kModuleWord, item});
    do {
        if (BusRequestsHeld()) return cache;
        // Four bytes are command, item and the word.
        if (AskOnce(ModuleId(KindReadA), request, reply, time, 4)) {
            cache = U16FromWire(reply.data() + 2);
            Answered();
            return cache;
        }
        if (busyRule && Krlp().RegistryBusy()) {  // a flash-all runs: the cached word, no question
            // The failure is dropped without a trace in commState_, except that a module the
            // operator chose to ignore stays ignored.
            if (commState_ != CommIgnored) commState_ = CommOk;
            return cache;
        }
        HandleCommError();
        Yield();
    } while (commState_ == CommRetrying);
    return cache;
}

// Returns 0 when the module does not answer, which a caller cannot tell from a real zero word.
uint16_t CHVMod24f::ReadModuleWordUncached(uint8_t item, bool busyRule) {
    uint16_t value = 0;
    return ReadModuleWord(item, value, busyRule);
}

// The caller passes the write identifier, because some items go out in bank A and others in bank
// B.
void CHVMod24f::WriteModuleWord(uint8_t item, uint16_t value, uint16_t kind) {
    CanMessage m = Message({kModuleWord, item, 0, 0});
    U16ToWire(m.data() + 2, value);
    SendNow(ModuleId(kind), m);
}

uint16_t CHVMod24f::ReadModuleStatus() { return ReadModuleWord(0x00, moduleStatus_, true); }
// The cache written here is also the base for SetKillEnable, SetAdjustment and two bits of
// ReadModuleStatusByte, so it has to follow the module's control word.
void CHVMod24f::SetModuleControl(uint16_t word) {
    WriteModuleWord(0x01, word, KindWriteA);
    moduleControl_ = word;
}
uint16_t CHVMod24f::ReadModuleControl() { return ReadModuleWord(0x01, moduleControl_, false); }
void CHVMod24f::SetKillEnable(uint8_t flag) {
    // Changes one bit of the cached control word, so the other bits go out as last read or
    // written; read the control word first if it may have changed.
    moduleControl_ = flag ? (moduleControl_ | 0x4000) : (moduleControl_ & ~0x4000);
    // Only the high byte is sent, the low byte as zero: a cache of 0x1003 with the flag set
    // becomes 0x5003, and 0x5000 goes on the bus.
    WriteModuleWord(0x01, moduleControl_ & 0xFF00, KindWriteB);
}
uint8_t CHVMod24f::ReadKillEnable() { return (ReadModuleControl() >> 14) & 1; }
void CHVMod24f::SetAdjustment(uint8_t flag) {
    // Bit 12 of the cached word; unlike the kill enable, the whole word is sent, low byte
    // included.
    moduleControl_ = flag ? (moduleControl_ | 0x1000) : (moduleControl_ & ~0x1000);
    WriteModuleWord(0x01, moduleControl_, KindWriteB);
}
uint8_t CHVMod24f::ReadAdjustment() { return (ReadModuleControl() >> 12) & 1; }
void CHVMod24f::SetModuleEventStatus(uint16_t word) {
    WriteModuleWord(0x02, word, KindWriteA);
    moduleEventStatus_ = word;
}
void CHVMod24f::ResetModuleEvents() {
    // 0x7400 sets bits 10, 12, 13 and 14. The cache then holds this written mask, not the events
    // left in the module, until ReadModuleEventStatus is answered.
    moduleEventStatus_ = 0x7400;
    WriteModuleWord(0x02, 0x7400, KindWriteA);
}
uint16_t CHVMod24f::ReadModuleEventStatus() { return ReadModuleWord(0x02, moduleEventStatus_, false); }
void CHVMod24f::SetModuleEventMask(uint16_t word) {
    WriteModuleWord(0x03, word, KindWriteA);
    moduleEventMask_ = word;
}
uint16_t CHVMod24f::ReadModuleEventMask() { return ReadModuleWord(0x03, moduleEventMask_, false); }
void CHVMod24f::SetModuleEventChannelStatus(uint16_t word) {
    WriteModuleWord(0x04, word, KindWriteA);
    moduleEventChannelStatus_ = word;
}
uint16_t CHVMod24f::ReadModuleEventChannelStatus() { return ReadModuleWord(0x04, moduleEventChannelStatus_, false); }
void CHVMod24f::SetModuleEventChannelMask(uint16_t word) {
    WriteModuleWord(0x05, word, KindWriteA);
    moduleEventChannelMask_ = word;
}
uint16_t CHVMod24f::ReadModuleEventChannelMask() { return ReadModuleWord(0x05, moduleEventChannelMask_, false); }
uint16_t CHVMod24f::ReadModuleStatus2() { return ReadModuleWordUncached(0x10, true); }
uint16_t CHVMod24f::ReadModuleEventStatus2() { return ReadModuleWordUncached(0x12, false); }

// ----- module floats -----------------------------------------------------------------------------

bool CHVMod24f::ReadModuleFloatRaw(uint8_t item, float& value) {
    CanMessage reply;
    char time[24];
    if (Ask(ModuleId(KindReadA), Message({kModuleFloat, item}), reply, time, nullptr, nullptr, 6)) {
        value = FloatFromWire(reply.data() + 2);
        Answered();
        return true;
    }
    return false;
}

ValueCellF CHVMod24f::ReadModuleFloatCell(uint8_t item, ValueCellF& cell) {
    CanMessage reply;
    char time[24];
    // Six bytes are command, item and four float bytes.
    if (Ask(ModuleId(KindReadA), Message({kModuleFloat, item}), reply, time, nullptr, &cell.valid, 6)) {
        cell.value = FloatFromWire(reply.data() + 2);
        cell.valid = ValidMark;
        CopyTimeText(cell.time, time);
        Answered();
    }
    return cell;
}

// The supplies record has one mark and one time for its entries, so a successful read of one entry
// marks the whole record valid and a failed one marks it invalid. The returned number is then the
// entry's last value.
float CHVMod24f::ReadSupplyFloat(uint8_t item, int entry) {
    CanMessage reply;
    char time[24];
    if (Ask(ModuleId(KindReadA), Message({kModuleFloat, item}), reply, time, nullptr, &supplies_.valid, 6)) {
        supplies_.krlp[entry] = FloatFromWire(reply.data() + 2);
        supplies_.valid = ValidMark;
        CopyTimeText(supplies_.time, time);
        Answered();
    }
    return supplies_.krlp[entry];
}

void CHVMod24f::WriteModuleFloat(uint8_t item, float value, uint16_t kind, ValueCellF* sent) {
    CanMessage m = Message({kModuleFloat, item, 0, 0, 0, 0});
    FloatToWire(m.data() + 2, value);
    // With a cell the send gets that cell's time buffer; with null the time is discarded.
    if (sent) {
        SendCellNow(ModuleId(kind), m, sent->time);
    } else {
        SendNow(ModuleId(kind), m);
    }
}

void CHVMod24f::SetVramp(ValueCellF cell) {
    WriteModuleFloat(0x00, cell.value, KindWriteA, &cell);
    vramp_ = cell;
}
ValueCellF CHVMod24f::ReadVramp() { return ReadModuleFloatCell(0x00, vramp_); }
void CHVMod24f::SetIramp(ValueCellF cell) {
    WriteModuleFloat(0x01, cell.value, KindWriteA, &cell);
    iramp_ = cell;
}
ValueCellF CHVMod24f::ReadIramp() { return ReadModuleFloatCell(0x01, iramp_); }
ValueCellF CHVMod24f::ReadHwVoltageLimit() { return ReadModuleFloatCell(0x02, hwVoltageLimit_); }
ValueCellF CHVMod24f::ReadHwCurrentLimit() { return ReadModuleFloatCell(0x03, hwCurrentLimit_); }
float CHVMod24f::ReadSupplyP24() { return ReadSupplyFloat(0x04, kP24); }
float CHVMod24f::ReadSupplyP5() { return ReadSupplyFloat(0x05, kP5); }
ValueCellF CHVMod24f::ReadTemperature() {
    // The temperature lives in the supplies record, so the cell is put together from there. The
    // read has to come first, as it sets the mark and the time copied below.
    ValueCellF cell;
    cell.value = ReadSupplyFloat(0x06, kTemperature);
    cell.valid = supplies_.valid;
    CopyTimeText(cell.time, supplies_.time);
    return cell;
}
void CHVMod24f::SetErrorThreshold(float percent) {
    WriteModuleFloat(0x07, percent, KindWriteB, nullptr);
    errorThreshold_ = percent;
}
float CHVMod24f::ReadErrorThreshold() {
    // The result is ignored on purpose of the fallback: without an answer errorThreshold_ is
    // unchanged and the last known threshold is returned.
    ReadModuleFloatRaw(0x07, errorThreshold_);
    return errorThreshold_;
}
float CHVMod24f::ReadLineVoltage() { return ReadSupplyFloat(0x08, kLineVoltage); }
float CHVMod24f::ReadTemperature2() {
    // Not cached: 0.0 is returned when the module does not answer. ReadTemperature3 behaves the
    // same.
    float value = 0.0f;
    ReadModuleFloatRaw(0x09, value);
    return value;
}
float CHVMod24f::ReadTemperature3() {
    float value = 0.0f;
    ReadModuleFloatRaw(0x0A, value);
    return value;
}
float CHVMod24f::ReadSupplyP15() { return ReadSupplyFloat(0x0C, kP15); }
float CHVMod24f::ReadSupplyN15() { return ReadSupplyFloat(0x0D, kN15); }
ValueCellF CHVMod24f::ReadVmeasConverter() { return ReadModuleFloatCell(0x0F, converterVoltage_); }
ValueCellF CHVMod24f::ReadImeasTotal() { return ReadModuleFloatCell(0x10, totalCurrent_); }
// The cached frequency is not touched; it changes when ReadConverterFrequency gets an answer.
void CHVMod24f::SetConverterFrequency(float hertz) { WriteModuleFloat(0x12, hertz, KindWriteA, nullptr); }
ValueCellF CHVMod24f::ReadConverterFrequency() { return ReadModuleFloatCell(0x12, converterFrequency_); }

SuppliesRecord CHVMod24f::ReadSupplies() {
    // Class 20 starts at index 1, so its kP24 entry is not read here; ReadSupplyP24 fills that
    // one.
    const uint8_t first = deviceClass_ == 20 ? 1 : 0;
    // Taken from the cached firmware text, so ReadModuleInfo must have run; with an empty text the
    // release is 0.0 and classes 24 to 27 that test it get entry 6 as zero.
    const double release = GetFirmwareRelease();
    bool keepEntry6 = false;
    switch (deviceClass_) {
    case 24: case 27: keepEntry6 = release >= 3.0; break;
    case 25: case 26: keepEntry6 = release >= 5.0; break;
    case 38: case 39: keepEntry6 = true; break;
    default: break;
    }
    do {
        bool complete = true;
        for (uint8_t i = first; i <= 6; ++i) {
            if (BusRequestsHeld()) return supplies_;
            // Tested before each index, because the state can change in the middle of a round.
            // Entries read so far keep their new values, but the record is marked invalid.
            if (contact_.FailsAtOnce(commState_)) {
                supplies_.valid = InvalidMark;
                return supplies_;
            }
            DrainPending();
            // Each index is asked separately, with a drain and a pause of 10 ms before it, so the
            // module is not flooded with back-to-back requests.
            platform::WaitMs(10);
            Yield();
            supplies_.valid = InvalidMark;
            CanMessage reply = Message({0xC4, i});
            char time[24] = "00:00:00.000";
            const bool answered = CanDriver && CanDriver->WriteReadfCan &&
                                  CanDriver->WriteReadfCan(ModuleId(KindReadB), reply.bytes, time);
            if (answered) ClearBeyondLength(reply);
            // The reply must repeat the index in its second byte; otherwise a value could be
            // stored under the wrong supply.
            if (!answered || reply.length() < 6 || reply.data()[1] != i) {
                HandleCommError();
                supplies_.valid = InvalidMark;
                Yield();
                // One failed index ends the round. If a retry follows, the loop starts again from
                // the first index, so the returned values come from a single complete round.
                complete = false;
                break;
            }
            float value = FloatFromWire(reply.data() + 2);
            // Example: a class-24 module with release 2.34 gets 0 here, with release 3.00 the
            // value it sent.
            if (i == 6 && !keepEntry6) value = 0.0f;
            supplies_.krlp[kSupplyIndexEntry[i]] = value;
            supplies_.valid = ValidMark;
            CopyTimeText(supplies_.time, time);
            // The retry count starts again only once the whole round was answered, so that an index
            // the module never answers ends at the operator instead of looping.
            Answered(true);
        }
        if (complete) retryCount_ = 0;
    } while (commState_ == CommRetrying);
    return supplies_;
}

// ----- all-channel values, masks -----------------------------------------------------------------

void CHVMod24f::SetVsetGeneral(ValueCellF cell) {
    // Command 0x21 names no channel, so the value applies to the module as a whole. The
    // per-channel set values cached here are not updated; read them again afterwards.
    CanMessage m = Message({kAllChannels, 0x00, 0, 0, 0, 0});
    FloatToWire(m.data() + 2, cell.value);
    SendCellNow(ModuleId(KindWriteA), m, cell.time);
}
void CHVMod24f::SetIsetGeneral(ValueCellF cell) {
    CanMessage m = Message({kAllChannels, 0x01, 0, 0, 0, 0});
    FloatToWire(m.data() + 2, cell.value);
    SendCellNow(ModuleId(KindWriteA), m, cell.time);
}

void CHVMod24f::SetChannelOnMask(uint32_t mask) {
    // Class 29 takes three mask bytes, the others two. Mask 0x012345 goes out as CC 01 23 45 for
    // class 29 and as CC 23 45 otherwise.
    if (deviceClass_ == 29) {
        SendNow(ModuleId(KindWriteA), Message({0xCC, static_cast<uint8_t>(mask >> 16), static_cast<uint8_t>(mask >> 8),
                                               static_cast<uint8_t>(mask)}));
    } else {
        SendNow(ModuleId(KindWriteA), Message({0xCC, static_cast<uint8_t>(mask >> 8), static_cast<uint8_t>(mask)}));
    }
    onMask_ = mask;
}

// Shared read for opcodes answered by three bytes, opcode and word. Callers that merge the word
// into a wider cache use answered, since a returned 0 could be the fallback or a real value.
uint16_t CHVMod24f::ReadOpcode16(uint8_t opcode, uint16_t kind, bool checkEcho, uint16_t fallback,
                                 bool* answered) {
    CanMessage reply;
    char time[24];
    if (answered) *answered = false;
    if (Ask(ModuleId(kind), Message({opcode}), reply, time, checkEcho ? EchoesOpcode : nullptr, nullptr, 3)) {
        Answered();
        if (answered) *answered = true;
        return U16FromWire(reply.data() + 1);
    }
    return fallback;
}

void CHVMod24f::WriteOpcode16(uint8_t opcode, uint16_t value, uint16_t kind) {
    SendNow(ModuleId(kind), Message({opcode, static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)}));
}

uint32_t CHVMod24f::ReadChannelOnMask() {
    bool answered = false;
    const uint16_t low = ReadOpcode16(0xCC, KindReadA, false, 0, &answered);
    // The reply covers channels 0 to 15, so the upper half of the cache is kept: 0x00050003 with a
    // reply of 0x0001 becomes 0x00050001.
    if (answered) onMask_ = (onMask_ & 0xFFFF0000u) | low;
    return onMask_;
}

// Without an answer the cache is returned unchanged, and there is no mark to tell it from a fresh
// value.
uint32_t CHVMod24f::ReadLong(uint8_t item, uint32_t& cache) {
    CanMessage reply;
    char time[24];
    if (Ask(ModuleId(KindReadA), Message({kLong, item}), reply, time, nullptr, nullptr, 6)) {
        cache = U32FromWire(reply.data() + 2);
        Answered();
    }
    return cache;
}

void CHVMod24f::WriteLong(uint8_t item, uint32_t value, uint32_t& cache, uint16_t kind) {
    CanMessage m = Message({kLong, item, 0, 0, 0, 0});
    U32ToWire(m.data() + 2, value);
    SendNow(ModuleId(kind), m);
    cache = value;
}

uint16_t CHVMod24f::ReadStatus16(uint8_t opcode, uint32_t& cache, uint16_t kind, bool checkEcho) {
    bool answered = false;
    const uint16_t word = ReadOpcode16(opcode, kind, checkEcho, 0, &answered);
    // The 16-bit form occupies the upper half of the 32-bit cache that the long form fills whole.
    // A cache of 0x12345678 with the word 0xABCD becomes 0xABCD5678, and 0xABCD is returned. This
    // differs from onMask_, where the short read fills the lower half.
    if (answered) cache = (cache & 0x0000FFFFu) | (static_cast<uint32_t>(word) << 16);
    return static_cast<uint16_t>(cache >> 16);
}

void CHVMod24f::WriteStatus16(uint8_t opcode, uint16_t word, uint32_t& cache, uint16_t kind) {
    WriteOpcode16(opcode, word, kind);
    // Must use the same half as ReadStatus16, or a write followed by an unanswered read would
    // return an old word.
    cache = (cache & 0x0000FFFFu) | (static_cast<uint32_t>(word) << 16);
}

// Sends all 32 bits in one message and uses the same cache as SetChannelOnMask.
void CHVMod24f::SetChannelOnMaskLong(uint32_t mask) { WriteLong(0x00, mask, onMask_, KindWriteA); }
void CHVMod24f::SetEmergencyMask(uint16_t mask) { WriteStatus16(0xD4, mask, emergencyMask_, KindWriteA); }
void CHVMod24f::SetEmergencyMaskLong(uint32_t mask) { WriteLong(0x01, mask, emergencyMask_, KindWriteA); }

void CHVMod24f::SetGroupStatus1(uint16_t word) { WriteStatus16(0xC4, word, groupStatus1_, KindWriteA); }
uint16_t CHVMod24f::ReadGroupStatus1() { return ReadStatus16(0xC4, groupStatus1_, KindReadA, false); }
void CHVMod24f::SetGroupStatus1Long(uint32_t word) { WriteLong(0x02, word, groupStatus1_, KindWriteA); }
uint32_t CHVMod24f::ReadGroupStatus1Long() { return ReadLong(0x02, groupStatus1_); }
void CHVMod24f::SetGroupStatus2(uint16_t word) { WriteStatus16(0xC8, word, groupStatus2_, KindWriteA); }
uint16_t CHVMod24f::ReadGroupStatus2() { return ReadStatus16(0xC8, groupStatus2_, KindReadA, false); }
void CHVMod24f::SetGroupStatus2Long(uint32_t word) { WriteLong(0x03, word, groupStatus2_, KindWriteA); }
uint32_t CHVMod24f::ReadGroupStatus2Long() { return ReadLong(0x03, groupStatus2_); }
void CHVMod24f::SetGroupStatus3(uint16_t word) { WriteStatus16(0xF8, word, groupStatus3_, KindWriteA); }
uint16_t CHVMod24f::ReadGroupStatus3() { return ReadStatus16(0xF8, groupStatus3_, KindReadA, false); }
void CHVMod24f::SetGroupStatus3Long(uint32_t word) { WriteLong(0x04, word, groupStatus3_, KindWriteA); }
uint32_t CHVMod24f::ReadGroupStatus3Long() { return ReadLong(0x04, groupStatus3_); }
void CHVMod24f::SetGroupStatus4(uint16_t word) {
    // This word has a plain 16-bit cache and no long form, so it bypasses the upper-half scheme of
    // the other group words.
    WriteOpcode16(0xE0, word, KindWriteB);
    groupStatus4_ = word;
}
uint16_t CHVMod24f::ReadGroupStatus4() {
    groupStatus4_ = ReadOpcode16(0xE0, KindReadB, false, groupStatus4_, nullptr);
    return groupStatus4_;
}
void CHVMod24f::SetGroupStatusInhibit(uint16_t word) { WriteStatus16(0xD0, word, groupStatusInhibit_, KindWriteB); }
// Bank B for reading and writing, and the one group word whose reply must repeat the opcode.
uint16_t CHVMod24f::ReadGroupStatusInhibit() { return ReadStatus16(0xD0, groupStatusInhibit_, KindReadB, true); }
void CHVMod24f::SetGroupStatusInhibitLong(uint32_t word) { WriteLong(0x05, word, groupStatusInhibit_, KindWriteB); }
uint32_t CHVMod24f::ReadGroupStatusInhibitLong() { return ReadLong(0x05, groupStatusInhibit_); }

// ----- module status byte, bit rate, relay mask ----------------------------------------------------

uint8_t CHVMod24f::ReadModuleStatusByte() {
    CanMessage reply;
    char time[24];
    if (Ask(ModuleId(KindReadA), Message({0xC0}), reply, time, nullptr, nullptr, 2)) {
        moduleStatusByte_ = reply.data()[1];
        Answered();
    }
    // Bits 0x40 and 0x10 come from the cached control word, not from the reply: a reply of 0xFF
    // with the control word 0x4000 gives 0xEF. The merge also runs when the module did not answer.
    moduleStatusByte_ = static_cast<uint8_t>((moduleStatusByte_ & ~0x50) | ((moduleControl_ & 0x4000) ? 0x40 : 0) |
                                             ((moduleControl_ & 0x1000) ? 0x10 : 0));
    return moduleStatusByte_;
}

void CHVMod24f::SetSafetyLoopReset(uint8_t flag) {
    // Changes one bit of the cached status byte and sends the whole byte, so the remaining bits go
    // out as last known. SetSupplyErrorReset does the same with bit 0x20.
    moduleStatusByte_ = flag ? (moduleStatusByte_ | 0x04) : (moduleStatusByte_ & ~0x04);
    SendNow(ModuleId(KindWriteA), Message({0xC0, moduleStatusByte_}));
}

void CHVMod24f::SetSupplyErrorReset(uint8_t flag) {
    moduleStatusByte_ = flag ? (moduleStatusByte_ | 0x20) : (moduleStatusByte_ & ~0x20);
    SendNow(ModuleId(KindWriteA), Message({0xC0, moduleStatusByte_}));
}

void CHVMod24f::SetBitRate(uint16_t kbits) {
    WriteOpcode16(0xDC, kbits, KindWriteA);
    bitRate_ = kbits;
}

uint16_t CHVMod24f::ReadBitRate() {
    // The cached rate is passed as fallback, so an unanswered request leaves it as it was.
    bitRate_ = ReadOpcode16(0xDC, KindReadA, true, bitRate_, nullptr);
    return bitRate_;
}

void CHVMod24f::SetRelayMask(uint8_t mask) {
    SendNow(ModuleId(KindWriteB), Message({0xD4, mask}));
    relayMask_ = mask;
}

uint8_t CHVMod24f::ReadRelayMask() {
    CanMessage reply;
    char time[24];
    if (Ask(ModuleId(KindReadB), Message({0xD4}), reply, time, nullptr, nullptr, 2)) {
        relayMask_ = reply.data()[1];
        Answered();
    }
    return relayMask_;
}

// =================================================================================================
// Identity, configuration, calibration
// =================================================================================================

ModuleInfoRecord CHVMod24f::ReadModuleInfo() {
    // Asks three questions per round: serial number, firmware and the general identity 0xE0. Only
    // an answer to the last one completes the read; the first two may fail, as 0xE0 also carries a
    // serial number and a release. HandleCommError is therefore called just once per round.
    do {
        if (BusRequestsHeld()) return info_;
        CanMessage reply;
        char time[24];
        if (AskOnce(ModuleId(KindReadA), Message({kIdentity, 0x00}), reply, time, 6)) {
            const uint32_t serialFromBus = U32FromWire(reply.data() + 2);
            // The serial number is written in decimal here, but in hexadecimal when it comes from
            // the 0xE0 reply below.
            std::snprintf(info_.serial, sizeof info_.serial, "%u", static_cast<unsigned>(serialFromBus));
            serialNumber_ = serialFromBus;
            info_.valid = ValidMark;
            Answered(true);  // the retry count starts again only with the identity answer
        } else {
            info_.valid = InvalidMark;
        }
        if (AskOnce(ModuleId(KindReadA), Message({kIdentity, 0x01}), reply, time, 6)) {
            const uint8_t* d = reply.data() + 2;
            // The four bytes are single digits: 2, 0, 1, 5 become "20.15".
            const char text[6] = {static_cast<char>(d[0] + '0'), static_cast<char>(d[1] + '0'), '.',
                                  static_cast<char>(d[2] + '0'), static_cast<char>(d[3] + '0'), '\0'};
            CopyTimeText(info_.firmware, text);
            Answered(true);
        } else {
            info_.valid = InvalidMark;
        }
        if (AskOnce(ModuleId(KindReadA), Message({0xE0}), reply, time, 7)) {
            const uint8_t* d = reply.data() + 1;
            // The mark is still invalid if either of the first two requests failed, so serial and
            // firmware are then both taken from this reply and do not come from two sources. Bytes
            // 02 34 give the firmware "2.34".
            if (info_.valid == InvalidMark) {
                const uint32_t serial = (static_cast<uint32_t>(d[0]) << 16) | (d[1] << 8) | d[2];
                std::snprintf(info_.serial, sizeof info_.serial, "%x", static_cast<unsigned>(serial));
                serialNumber_ = serial;
                const char text[5] = {HexDigit(d[3] & 0x0F), '.', HexDigit(d[4] >> 4), HexDigit(d[4] & 0x0F), '\0'};
                CopyTimeText(info_.firmware, text);
            }
            // The number as reported is kept apart, while info_.channels is capped at
            // KrlpMaxChannels, the size of the per-channel arrays, so it can be used as a loop
            // bound.
            reportedChannels_ = d[5];
            info_.channels = d[5] > KrlpMaxChannels ? KrlpMaxChannels : d[5];
            info_.valid = ValidMark;
            CopyTimeText(info_.time, time);
            Answered();
            return info_;
        }
        HandleCommError();
        info_.valid = InvalidMark;
        Yield();
    } while (commState_ == CommRetrying);
    return info_;
}

double CHVMod24f::GetFirmwareRelease() const {
    // "20.15", "2.34": digits, a point, digits; read without the locale.
    double value = 0.0;
    // An empty text gives 0.0. "2.34" is summed as 2 + 3 * 0.1 + 4 * 0.01, so the fraction may be
    // off by a rounding error; compare with >= or < against whole releases, as the callers do. The
    // end pointer stops the scan even if the text fills its buffer.
    const char* p = info_.firmware;
    const char* end = info_.firmware + sizeof info_.firmware;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) value = value * 10.0 + (*p - '0');
    if (p < end && *p == '.') {
        double scale = 0.1;
        for (++p; p < end && *p >= '0' && *p <= '9'; ++p, scale /= 10.0) value += (*p - '0') * scale;
    }
    return value;
}

NominalRecord CHVMod24f::ReadModuleNominal() {
    do {
        if (BusRequestsHeld()) return moduleNominal_;
        // Marked invalid before the request, so each way out without an answer leaves the mark
        // correct.
        moduleNominal_.valid = InvalidMark;
        CanMessage reply;
        char time[24];
        if (AskOnce(ModuleId(KindReadA), Message({0xF4}), reply, time, 5)) {
            const uint8_t* d = reply.data() + 1;
            const bool unsignedMantissa = deviceClass_ == 21 || deviceClass_ == 41 || deviceClass_ == 43;
            // The mantissa byte is signed except for classes 21, 41 and 43: 0xFA means 250 for
            // those and -6 for the others. With mantissa 30 and exponent 2 the voltage is 3000.
            const double m = unsignedMantissa ? d[0] : static_cast<int8_t>(d[0]);
            double volts = std::trunc(m * std::pow(10.0, d[1]));
            // An exponent the 16-bit record cannot hold gives the nearest value it can.
            if (volts > std::numeric_limits<int16_t>::max()) volts = std::numeric_limits<int16_t>::max();
            if (volts < std::numeric_limits<int16_t>::min()) volts = std::numeric_limits<int16_t>::min();
            moduleNominal_.voltage = static_cast<int16_t>(volts);
            // The exponent byte is offset by 247: 5 with 250 gives 5 * 10^3 = 5000. Below 247 the
            // result is a fraction that trunc cuts, so 5 with 246 gives 0.
            moduleNominal_.current = static_cast<int64_t>(std::trunc(d[2] * std::pow(10.0, d[3] - 247)));
            moduleNominal_.valid = ValidMark;
            CopyTimeText(moduleNominal_.time, time);
            Answered();
            return moduleNominal_;
        }
        HandleCommError();
        Yield();
    } while (commState_ == CommRetrying);
    return moduleNominal_;
}

std::string CHVMod24f::ReadDeviceType() {
    CanMessage reply;
    char time[24];
    // A single attempt without HandleCommError: a module that does not know this item is not a
    // communication error and must not bring up the question.
    if (AskOnce(ModuleId(KindReadA), Message({kIdentity, 0x03}), reply, time, 2)) {
        // A seven-byte reply holds five characters, the last two bytes then being left for other
        // use only in count: the type is cut to data bytes 2 to 6. Other lengths give length minus
        // 2, at most 6, so a five-byte reply gives three characters.
        int n = reply.length() == 7 ? 5 : reply.length() - 2;
        if (n > 6) n = 6;
        if (n < 0) n = 0;
        // The type names firmware files: anything but letters, digits and underscore is unknown.
        deviceType_ = KrlpSafeName(Text(reply.data() + 2, n));
    } else {
        // An empty type also switches off the type-dependent text in DrainPending until a later
        // read succeeds.
        deviceType_.clear();
    }
    return deviceType_;
}

DeviceRecordCell CHVMod24f::ReadDeviceRecord() {
    CanMessage reply;
    char time[24];
    // One attempt; on failure the mark becomes invalid and the old number stays.
    if (AskOnce(ModuleId(KindReadA), Message({kIdentity, 0x80}), reply, time, 6)) {
        deviceRecord_.value = U32FromWire(reply.data() + 2);
        deviceRecord_.valid = ValidMark;
        CopyTimeText(deviceRecord_.time, time);
    } else {
        deviceRecord_.valid = InvalidMark;
    }
    return deviceRecord_;
}

void CHVMod24f::SetFilter(uint16_t samplesPerSecond) {
    CanMessage m = Message({kIdentity, 0x04, 0, 0});
    U16ToWire(m.data() + 2, samplesPerSecond);
    SendNow(ModuleId(KindWriteA), m);
    adcSamples_ = samplesPerSecond;
}

uint16_t CHVMod24f::ReadFilter() {
    bool answered = false;
    const uint16_t word = ReadOpcode16(0xF0, KindReadA, false, 0, &answered);
    // The top bit is no part of the rate: 0x81F4 gives 0x01F4, which is 500. The read uses opcode
    // 0xF0, while SetFilter writes through the identity command.
    if (answered) adcSamples_ = word & 0x7FFF;
    return adcSamples_;
}

void CHVMod24f::SetFilterSteps(ValueCell16 cell) {
    CanMessage m = Message({kIdentity, 0x05, 0, 0});
    // Written to data bytes 2 and 3, where ReadFilterSteps expects the value in the reply.
    U16ToWire(m.data() + 2, cell.value);
    SendCellNow(ModuleId(KindWriteA), m, cell.time);
    filterSteps_ = cell;
}

ValueCell16 CHVMod24f::ReadFilterSteps() {
    CanMessage reply;
    char time[24];
    if (Ask(ModuleId(KindReadA), Message({kIdentity, 0x05}), reply, time, nullptr, &filterSteps_.valid, 4)) {
        filterSteps_.value = U16FromWire(reply.data() + 2);
        filterSteps_.valid = ValidMark;
        CopyTimeText(filterSteps_.time, time);
        Answered();
    }
    return filterSteps_;
}

void CHVMod24f::SetFastComm(uint16_t value) {
    CanMessage m = Message({kIdentity, 0xA0, 0, 0});
    U16ToWire(m.data() + 2, value);
    SendNow(ModuleId(KindWriteB), m);
}

std::string CHVMod24f::ReadConfirmText() {
    CanMessage reply;
    char time[24];
    if (AskOnce(ModuleId(KindReadA), Message({kIdentity, 0x40}), reply, time, 2)) {
        // Asking for six characters is fine with a shorter reply, because AskOnce has cleared the
        // bytes beyond its length and Text stops at the first zero.
        confirmText_ = Text(reply.data() + 2, 6);
    } else {
        confirmText_.clear();
    }
    return confirmText_;
}

void CHVMod24f::SetConfirmText(const std::string& text) {
    CanMessage m = Message({kIdentity, 0x40, 0, 0, 0, 0, 0, 0});
    // A shorter text leaves zeros behind it, a longer one is cut to six characters.
    for (std::size_t i = 0; i < 6 && i < text.size(); ++i) m.data()[2 + i] = static_cast<uint8_t>(text[i]);
    SendNow(ModuleId(KindWriteB), m);
}

std::string CHVMod24f::ExpectedConfirmText() {
    {
        // The order is the text set at run time, then the setting, then the default. The lock
        // covers just the first step and is released before the settings are read; the return
        // makes a copy while it is held.
        std::lock_guard<std::mutex> lock(ConfirmTextMutex());
        if (!ConfirmTextOverride().empty()) return ConfirmTextOverride();
    }
    // A setting of the program: the key "ConfirmText" of the access codes file, six characters.
    const QStringList configured = platform::AccessCodes(QStringLiteral("ConfirmText"));
    // An entry of any other length is passed over, and the default is used.
    if (!configured.isEmpty() && configured.first().size() == 6) return configured.first().toStdString();
    return DefaultConfirmText();
}

void CHVMod24f::SetExpectedConfirmText(const std::string& text) {
    std::lock_guard<std::mutex> lock(ConfirmTextMutex());
    // A text that is not six characters long removes the override, so an empty string is the way
    // back to the configured value.
    ConfirmTextOverride() = text.size() == 6 ? text : std::string();
}

const char* CHVMod24f::DefaultConfirmText() { return "NOMCFM"; }

void CHVMod24f::SetCurrentRange(uint8_t flag) {
    // The module gets 0 or 1, whatever non-zero value the flag has; the cache keeps the flag as
    // given.
    SendNow(ModuleId(KindWriteB), Message({kIndexed, 0x06, static_cast<uint8_t>(flag ? 1 : 0)}));
    currentRange_ = flag;
}

uint16_t CHVMod24f::ReadAdcReinitCount() {
    CanMessage reply;
    char time[24];
    // One quiet attempt: without an answer the last known count is returned.
    if (AskOnce(ModuleId(KindReadA), Message({kService, 0x01}), reply, time, 4)) {
        adcReinitCount_ = U16FromWire(reply.data() + 2);
    }
    return adcReinitCount_;
}

void CHVMod24f::SetFrequencySync(uint8_t flag) {
    SendNow(ModuleId(KindWriteA), Message({kService, 0x02, flag}));
    frequencySync_ = flag;
}

uint8_t CHVMod24f::ReadFrequencySync() {
    const CanMessage request = Message({kService, 0x02});
    CanMessage reply;
    char time[24];
    do {
        // Leaving the loop by break returns the cached flag, so a held bus looks like an unchanged
        // setting.
        if (BusRequestsHeld()) break;
        if (AskOnce(ModuleId(KindReadA), request, reply, time, 3)) {
            frequencySync_ = reply.data()[2] != 0 ? 1 : 0;
            Answered();
            break;
        }
        HandleCommError();
    } while (commState_ == CommRetrying);
    return frequencySync_;
}

uint32_t CHVMod24f::ReadBgnNumber() {
    CanMessage reply;
    char time[24];
    if (Ask(ModuleId(KindReadA), Message({kIndexed, 0x05, 0x3E, 0x81}), reply, time, nullptr, nullptr, 8)) {
        Answered();
        return U32FromWire(reply.data() + 4);
    }
    // The value returned when the module gave no answer; a caller cannot tell it from the same
    // number sent by a module.
    return 1000001;
}

void CHVMod24f::SetPwmCalibration(uint8_t flag) {
    SendNow(ModuleId(KindWriteB), Message({0xDC, flag}));
    pwmCalibration_ = flag;
}

uint8_t CHVMod24f::ReadPwmCalibration() {
    CanMessage reply;
    char time[24];
    if (Ask(ModuleId(KindReadB), Message({0xDC}), reply, time, nullptr, nullptr, 2)) {
        // Any non-zero byte is stored as 1, while SetPwmCalibration caches the flag exactly as
        // passed.
        pwmCalibration_ = reply.data()[1] != 0 ? 1 : 0;
        Answered();
    }
    return pwmCalibration_;
}

uint32_t CHVMod24f::GetCountsPerPercent() const {
    // Class 20 with a release below 2.0 uses the wide range, and an unread firmware text counts as
    // 0.0, so read the module info first.
    const bool wide = deviceClass_ == 25 || (deviceClass_ == 20 && GetFirmwareRelease() < 2.0);
    const double full = wide ? 16777215.0 : 8388607.0;
    // The fraction is cut off: 16777215 gives 167772 counts and 8388607 gives 83886.
    return static_cast<uint32_t>(full * 0.01);
}

uint32_t CHVMod24f::GetDisplayCountsPerPercent() {
    // With the raw-value switch on, one count stands for one displayed unit, so values pass
    // through unscaled; otherwise the figure is 83886 for every class.
    if (Krlp().RawValueSwitch()) return 1;
    return static_cast<uint32_t>(8388607.0 * 0.01);
}

std::string CHVMod24f::FirmwarePrefixOf(uint8_t deviceClass) {
    switch (deviceClass) {
    case 21: return "Q3M7R_";
    case 22: case 23: return "T83M4_";
    case 24: return "R36M4_";
    case 25: return "R36V4_";
    case 26: return "R36V9_";
    case 27: return "R36M9_";
    case 28: return "R36K4_";
    case 30: return "R93M4_";
    case 31: return "R93M7_";
    case 32: return "R93M9_";
    case 35: return "W15M4_";
    case 36: return "W15M7_";
    case 37: return "W15M9_";
    case 38: return "W47M4";
    case 39: return "W47M9";
    case 40: return "DORN_";
    case 41: return "DORP_";
    case 42: return "Vxx8Q_";
    case 43: return "Z29M4_";
    case 70: return "R52M7";
    case 71: return "D64V7_";
    case 90: return "90";
    default: return "????";
    }
}

std::string CHVMod24f::GetFirmwarePrefix() const { return FirmwarePrefixOf(deviceClass_); }

// ----- indexed parameters ------------------------------------------------------------------------

namespace {
// One attempt of an indexed read [14 item ih il] on the request identifier | 1, after a drain; a
// reply shorter than minLength is no answer.
bool AskIndexed(uint32_t requestId, uint8_t item, uint16_t index, CanMessage& reply, uint8_t minLength) {
    // A free function without a module object: it keeps no commState_, so a failure means one lost
    // attempt, with no retry and no operator question.
    if (BusRequestsHeld()) return false;
    CHVMod24f::DrainPending();
    // The index travels high byte first: 0x3E81 becomes 3E 81.
    reply = Message({kIndexed, item, static_cast<uint8_t>(index >> 8), static_cast<uint8_t>(index)});
    char time[24] = "00:00:00.000";
    if (!CanDriver || !CanDriver->WriteReadfCan ||
        !CanDriver->WriteReadfCan(static_cast<uint16_t>(requestId | 1), reply.bytes, time))
        return false;
    ClearBeyondLength(reply);
    return reply.length() >= minLength;
}

// An indexed write to the request identifier; not answered.
void WriteIndexed(uint32_t requestId, const CanMessage& message) {
    CanMessage m = message;
    char time[24] = "00:00:00.000";
    // Nothing reports whether the message went out; it is dropped while requests are held or
    // without a driver.
    if (!BusRequestsHeld() && CanDriver && CanDriver->Write2Can)
        CanDriver->Write2Can(static_cast<uint16_t>(requestId), m.bytes, time);
}
}  // namespace

float ReadIndexedParameter(float* out, uint32_t requestId, uint16_t index) {
    CanMessage reply;
    // Without an answer the result is 0.0 and *out keeps its earlier value, so the two can differ.
    // The float starts at data byte 4, after command, item and index.
    if (!AskIndexed(requestId, 0x04, index, reply, 8)) return 0.0f;
    const float value = FloatFromWire(reply.data() + 4);
    if (out) *out = value;
    return value;
}

uint16_t ReadIndexedInteger(uint32_t requestId, uint16_t index, bool* answered) {
    CanMessage reply;
    const bool ok = AskIndexed(requestId, 0x05, index, reply, 6);
    // Since 0 is returned on failure too, pass answered when a zero value matters; it may be null.
    if (answered) *answered = ok;
    return ok ? U16FromWire(reply.data() + 4) : 0;
}

// Unlike ReadIndexedInteger, this goes through Ask, with retries and the operator question, and an
// empty optional separates no answer from a base of 0.
std::optional<uint16_t> CHVMod24f::ReadTableBase(uint16_t index) {
    CanMessage reply;
    char time[24];
    const CanMessage request = Message({kIndexed, 0x05, static_cast<uint8_t>(index >> 8), static_cast<uint8_t>(index)});
    const auto echoes = [](const CanMessage& q, const CanMessage& r) {
        // Compares command, item and both index bytes, so a late reply for another index is not
        // taken as the base. bytes[0], the length, is left out because the reply is longer than
        // the request.
        for (int i = 1; i <= 4; ++i)
            if (q.bytes[i] != r.bytes[i]) return false;
        return true;
    };
    if (!Ask(static_cast<uint16_t>(GetModuleCanId() | KindReadA), request, reply, time, echoes, nullptr, 6))
        return std::nullopt;
    Answered();
    return U16FromWire(reply.data() + 4);
}

void SetUserNominal(uint32_t requestId, UserNominal which, uint8_t channel, float value) {
    // Sends two messages in this order: the value under item 0x10 or 0x11, then the item lowered
    // by 8, 0x08 for voltage or 0x09 for current, with the channel and no value.
    const uint8_t item = which == UserNominal::Voltage ? 0x10 : 0x11;
    CanMessage m = Message({kIndexed, item, channel, 0, 0, 0, 0});
    FloatToWire(m.data() + 3, value);
    WriteIndexed(requestId, m);
    WriteIndexed(requestId, Message({kIndexed, static_cast<uint8_t>(item - 0x08), channel}));
}

void SetIndexedParameter(float* out, uint32_t requestId, uint16_t index, float value) {
    CanMessage m = Message({kIndexed, 0x04, static_cast<uint8_t>(index >> 8), static_cast<uint8_t>(index), 0, 0, 0, 0});
    FloatToWire(m.data() + 4, value);
    WriteIndexed(requestId, m);
    // The caller's copy takes the value without confirmation; ReadIndexedParameter with the same
    // index shows what the module holds.
    if (out) *out = value;
}
