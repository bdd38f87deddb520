// What the standard NIM model (CHVModNIMStd, classes 10 and 13) and the high-precision NIM model
// (CHVModNIMHP, classes 11 and 12) share: two channels, A (cursor 1) and B (cursor 2), whose
// number sits in the low two bits of the command byte; bank A only; a channel reply must echo its
// command byte exactly. Channel requests drain through the model bound to the family's window, and
// the retry budget is the NIM one (RunRequestKeepingBudget).
//
// A family is named once by a NimFamily (its policy and its window). Its channel class derives from
// NimChannels over it and its module class from NimModule; the family files add their own value
// widths and module reads.
#pragma once

#include "bus/CCommunication.h"
#include "models/ClassicHelpers.h"
#include "models/ModelEnvironment.h"
#include "models/RequestLoop.h"
#include "models/ValueCells.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace models {
// [98|c d1 d2 d3]: d1 x 10^(d2 >> 4) volts; m x 10^((d3 & 0x0F) - 10) nanoamperes with
// m = ((d2 & 0x0F) << 4) | (d3 >> 4); both clamped to their fields.
void DecodeNimNominal(const uint8_t* d, NominalRecord& record);
// Status texts of the NIM drains (same conditions as the multi-channel model's).
extern const StatusTextRule NimStatusRules[4];
// The service dialog timers a NIM communication error stops: the configuration dialog's only.
std::vector<VclTimer*> NimServiceDialogTimers();
}  // namespace models

namespace models::nim {

struct NimFamily {
    const FamilyPolicy* policy;
    ProgramWindow window;
};

// A read of one command byte whose reply must echo it exactly.
inline Request ExactRead(uint16_t id, uint8_t command, uint8_t minLength) {
    Request request = CommandRead(id, command, minLength);
    request.echoMask = 0xFF;
    request.echoValue = command;
    return request;
}

template <const NimFamily& F>
class NimChannels {
public:
    static constexpr uint8_t ChannelCount = 2;

    NimChannels() {
        std::snprintf(names_[0], sizeof names_[0], "Channel A");
        std::snprintf(names_[1], sizeof names_[1], "Channel B");
    }

    uint8_t GetChannel() const { return cursor_; }
    // 1 = channel A, 2 = channel B; a larger number is taken as B.
    void SelectChannel(uint8_t channel) { cursor_ = channel <= ChannelCount ? channel : ChannelCount; }
    void SetIdentifier(uint16_t word) {
        idWord_ = word;
        comm_.identifier = word;
    }
    // Request identifier of channel requests (bit 0 clear).
    uint16_t GetCanId() const { return RequestIdentifier(idWord_); }
    int32_t GetCommState() const { return comm_.state; }
    uint8_t GetRetryCount() const { return comm_.retries; }
    void HandleCommError() { models::HandleCommError(comm_, *F.policy, WindowDrainClass()); }
    // Channel label of channel 1 (A) or 2 (B).
    char* ChannelName(uint8_t channel) { return names_[channel >= ChannelCount ? 1 : 0]; }

    NominalRecord ReadChannelNominal() {
        const Request request = ExactRead(GetCanId() | KindReadA, ChannelCommand(0x98), 4);
        classic::RunRequestKeepingBudget(comm_, *F.policy, WindowDrainClass(), request,
                                         [&](const CanMessage& reply, const char* time) {
                                             DecodeNimNominal(reply.data(), channelNominal_);
                                             channelNominal_.valid = ValidMark;
                                             CopyTimeText(channelNominal_.time, time);
                                             return true;
                                         },
                                         [&] { channelNominal_.valid = InvalidMark; });
        return channelNominal_;
    }
    NominalRecord GetChannelNominal() const { return channelNominal_; }

    void SetVramp(uint8_t value) { SendWrite(GetCanId() | KindWriteA, Message({ChannelCommand(0xB0), value})); }
    uint8_t ReadVramp() { return ReadChannelByte(vramp_, 0xB0); }
    void SetAutoStartMask(uint8_t mask) {
        SendWrite(GetCanId() | KindWriteA, Message({ChannelCommand(0xB8), mask}));
    }
    uint8_t ReadAutoStartMask() { return ReadChannelByte(autoStart_, 0xB8); }
    void StartVoltageChange() { SendWrite(GetCanId() | KindWriteA, Message({ChannelCommand(0x88)})); }

protected:
    // Channel reads (and the module reads of the high-precision family) drain through the model
    // bound to the family's window.
    static int WindowDrainClass() { return WindowModelClass(F.window); }
    // The channel numbers 1 and 2 sit in the low two bits of the command (the commands are 4 apart).
    uint8_t ChannelCommand(uint8_t command) const { return static_cast<uint8_t>(command | (cursor_ & 0x03)); }
    // A reply byte after the echo; 0 after a failure.
    uint8_t ReadChannelByte(uint8_t& cache, uint8_t command) {
        const Request request = ExactRead(GetCanId() | KindReadA, ChannelCommand(command), 2);
        classic::RunRequestKeepingBudget(comm_, *F.policy, WindowDrainClass(), request,
                                         [&](const CanMessage& reply, const char*) {
                                             cache = reply.data()[1];
                                             return true;
                                         },
                                         [&] { cache = 0; });
        return cache;
    }

    uint16_t idWord_ = 0;
    uint8_t cursor_ = 1;
    NominalRecord channelNominal_;
    uint8_t vramp_ = 0;
    uint8_t autoStart_ = 0;
    models::CommLink comm_;
    char names_[ChannelCount][12];
};

// The module part both families share: identifier, log-on, device class, drain and bit-rate write.
template <const NimFamily& F, class Channels, uint8_t DefaultClass>
class NimModule : public Channels {
public:
    // Stores the word with the CAN line in bits 12 to 15 (module and channel part).
    void SetModuleId(uint16_t word) {
        moduleIdWord_ = static_cast<uint16_t>(word | ((CanLine() & 0x0F) << 12));
        this->SetIdentifier(moduleIdWord_);
    }
    uint8_t GetDeviceClass() const { return deviceClass_; }
    void SetDeviceClass(uint8_t deviceClass) { deviceClass_ = deviceClass; }
    void SetLogOn(uint8_t flag) {
        logOn_ = flag;
        if (CanDriver && CanDriver->LogOnOff) {
            char time[24] = "00:00:00.000";
            CanDriver->LogOnOff(static_cast<uint16_t>(moduleIdWord_ & logOnMask_), flag, time);
        }
    }
    uint8_t GetLogOn() const { return logOn_; }
    void DrainMessages() { models::DrainMessages(*F.policy, deviceClass_); }
    uint16_t GetChannelStatusWord() const { return statusWord_; }
    ModuleInfoRecord GetModuleInfo() const { return info_; }
    void SetBitRate(uint16_t kbits) {
        SendWrite(this->GetCanId() | KindWriteA, Write16(0xDC, kbits));
        bitRate_ = kbits;
    }

protected:
    // logOnMask: which bits of the stored word the log-off names (the standard family clears bit 0).
    explicit NimModule(uint16_t logOnMask) : logOnMask_(logOnMask) {}

    // A module word [cmd hi lo] on `id`, accepted when (d0 & echoMask) == command; 0 after a failure.
    uint16_t ReadModuleWord(uint16_t& cache, uint16_t id, uint8_t command, uint8_t echoMask, int drainClass) {
        Request request = CommandRead(id, command, 3);
        request.echoMask = echoMask;
        request.echoValue = command;
        classic::RunRequestKeepingBudget(this->comm_, *F.policy, drainClass, request,
                                         [&](const CanMessage& reply, const char*) {
                                             cache = Be16(reply.data() + 1);
                                             return true;
                                         },
                                         [&] { cache = 0; });
        return cache;
    }
    // The channel status word [C4 A B]; the no-error flag follows an answer (both channels without
    // their error bit) and is cleared with the word after a failure.
    uint16_t ReadStatusWord(uint16_t id, uint8_t echoMask, int drainClass) {
        Request request = CommandRead(id, 0xC4, 3);
        request.echoMask = echoMask;
        request.echoValue = 0xC4;
        const bool answered = classic::RunRequestKeepingBudget(this->comm_, *F.policy, drainClass, request,
                                                               [&](const CanMessage& reply, const char*) {
                                                                   statusWord_ = Be16(reply.data() + 1);
                                                                   return true;
                                                               },
                                                               [&] {
                                                                   statusWord_ = 0;
                                                                   noError_ = 0;
                                                               });
        if (answered) noError_ = (statusWord_ & 0x8080) == 0 ? 1 : 0;
        return statusWord_;
    }
    // The identity [E0 d1..d5 channels]; the valid mark is not cleared before the request.
    ModuleInfoRecord ReadIdentity(uint16_t id, int drainClass) {
        const Request request = ExactRead(id, 0xE0, 7);
        classic::RunRequestKeepingBudget(this->comm_, *F.policy, drainClass, request,
                                         [&](const CanMessage& reply, const char* time) {
                                             DecodeIdentity(reply.data(), info_);
                                             info_.channels = classic::ClampChannels(reply.data()[6],
                                                                                     Channels::ChannelCount);
                                             info_.valid = ValidMark;
                                             CopyTimeText(info_.time, time);
                                             return true;
                                         },
                                         [&] { info_.valid = InvalidMark; });
        return info_;
    }

    uint16_t moduleIdWord_ = 0;
    uint8_t deviceClass_ = DefaultClass;
    ModuleInfoRecord info_;
    uint8_t noError_ = 0;
    uint16_t statusWord_ = 0;
    uint16_t lam_ = 0;
    uint16_t bitRate_ = 0;
    uint8_t logOn_ = 0;

private:
    uint16_t logOnMask_;
};

}  // namespace models::nim
