// The byte-wise boot-loader link of the KPV-family modules: one character per CAN frame.
//
// Frames (identifier words carry the CAN line in bits 12 to 15):
//   enter boot loader   host -> module  module word (bit 0 clear)  [FC AA 55]
//   boot byte           host -> module  module word | 1            [FC c]
//   status answer       module -> host  module word | 1            [FC s]
//   identity request    host -> module  module word + 1            [FC]  answered [FC + 7 characters]
// Command bytes: 01 ready request, 'E' erase, 'P' program; after 'P' every boot byte is one
// character of the firmware file. Status bytes: see BootStatus.
//
// A link addresses the module whose identifier word its owner gives at every use, and reports a
// time-out through its owner (which shows it in its dialog on the GUI thread).
#pragma once

#include <cstdint>
#include <functional>

namespace flash {

enum BootStatus : uint8_t {
    StatusReady = 1,
    StatusNotErased = 2,
    StatusErased = 3,
    StatusNotProgrammed = 4,
    StatusProgrammed = 5,
    StatusNoVfp = 6,
    StatusRecordAccepted = 42,
};

inline constexpr uint8_t BootCommandReady = 0x01;
inline constexpr uint8_t BootCommandErase = 'E';
inline constexpr uint8_t BootCommandProgram = 'P';

// Answer polls before a waited byte counts as lost, and the resend period in polls.
inline constexpr int BootAnswerPolls = 1000;
inline constexpr int BootResendEvery = 20;

// The KPV-family model of the module with a given identifier word (bit 0 aside): the one bound to a
// KPV module window (THV831xxx, THV832xxx, THV832xx3, THV833xxx, THV834xxx, THV815xxx), else the
// main window's registry entry. Class, release and identity of a module being programmed come
// from its own model, never from whichever module a window happens to show.
struct KpvModule {
    bool found = false;
    std::function<void()> drain;        // the model's DrainMessages
    std::function<uint16_t()> canId;    // GetModuleCanId
    std::function<uint8_t()> deviceClass;
    std::function<bool(char* release)> readRelease;  // ReadModuleInfo: release text "3.07" (6 chars)
};
KpvModule FindKpvModule(uint16_t moduleWord);

struct HexRecord;
// Streams one record of a firmware file, one character per boot byte: send(c, wait) for each
// character, wait set only for its last one (index 2 x L + 3, whose answer is the record's status);
// shown(index, c) after each character, for the dialog's labels.
void StreamRecord(const HexRecord& record, const std::function<void(uint8_t c, bool wait)>& send,
                  const std::function<void(int index, uint8_t c)>& shown);

}  // namespace flash

class CBootLink {
public:
    struct Owner {
        std::function<uint16_t()> moduleId;                // the identifier word to address
        std::function<void(const char* text)> showTimeOut;  // "CAN time out!" into the Message label
    };

    CBootLink() = default;
    explicit CBootLink(Owner owner) : owner_(std::move(owner)) {}
    void SetOwner(Owner owner) { owner_ = std::move(owner); }

    void EnterBootLoader();
    void SetWaitForAnswer(uint8_t flag) { waitForAnswer_ = flag; }
    void SetLongDelay(uint8_t flag) { longDelay_ = flag; }
    // Sends [FC c]; with the wait flag set, waits for the status answer (see GetStatus).
    void SendBootByte(uint8_t c);
    uint8_t GetStatus() const { return status_; }
    // The 7-character identity of the addressed module and a closing zero, or the empty text (also
    // when no model of that module is known); dest holds at least 8.
    char* ReadDeviceIdent(char* dest);

private:
    uint16_t ModuleId() const;
    void Drain(uint16_t moduleWord);
    bool PollAnswer(uint16_t moduleWord);
    void Send(uint16_t id, uint8_t c);

    Owner owner_;
    uint8_t status_ = 0;
    uint8_t waitForAnswer_ = 0;
    uint8_t longDelay_ = 0;
};

// The link of the single-module dialog (GUI thread).
extern CBootLink BootLink;
