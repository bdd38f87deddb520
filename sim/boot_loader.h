// The byte-wise boot loader of the simulated KPV-family modules (device classes 0 to 8 and 254).
//
// While the module runs its firmware, the boot loader only listens for
//   [FC AA 55] on the module identifier       -> enter the boot loader (no answer),
//   [FC] on the module identifier | 1          -> identity answer [FC + 7 characters] on the identifier.
// In the boot loader the module stops logging on and answers boot bytes [FC c] on the module
// identifier | 1 with [FC status] on the same identifier:
//   01 ready request -> 1 (6 without programming voltage), 'E' erase -> 3 (2, 6),
//   'P' program -> no answer; then one character per frame: the characters of each record are
//   collected and the record's last character (index 2 x L + 3) is answered with 42 when its
//   checksum is right (4 when not), the S9 record with 5; the module then restarts and logs on.
// A resent character (the program repeats a byte whose answer it missed) is answered again.
// Everything the module was sent is kept (Program(): the records, one line each).
//
// Keys of --module: ident=TEXT (7 characters, default "KPV" and the device class as four digits),
// boot=1 (power up in the boot loader, announcing it with [FC 07]), bootready=N (the first N ready
// requests go unanswered), bootfail=novfp|noterase|notprogrammed|mute, hexout=PATH (the received
// records are written there when the S9 record came).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim_module.h"

namespace hvsim {

// The bytes of an S-record after "Sx" (length, address, data, checksum): false when a digit is not
// upper-case hexadecimal or one is missing.
bool RecordBytes(const std::string& record, std::vector<std::uint8_t>* bytes);

// The memory image of a checked S1, S2 or S3 record, written into *image; other records write nothing.
void WriteRecordData(const std::string& record, std::map<std::uint32_t, std::uint8_t>* image);

class BootLoader {
public:
    enum class Fail { None, NoVfp, NotErased, NotProgrammed, Mute };

    BootLoader(std::string identity, Fail fail, int unansweredReady, std::string hexOut);

    bool Active() const { return active_; }
    // A crate controller takes the enter frame only after its line commands armed it (Arm); each
    // entry uses the arming up.
    void RequireArming() { armNeeded_ = true; armed_ = false; }
    void Arm() { armed_ = true; }
    bool Armed() const { return armed_; }
    // Enters the boot loader and announces it ([FC 07] from the module identifier).
    void Enter(std::uint16_t moduleId, Output& out);
    // A frame on the bus; true when the boot loader took it. *restart becomes true when the module
    // must restart (programming finished).
    bool HandleFrame(const Frame& frame, std::uint16_t moduleId, Output& out, bool* restart);

    const std::string& Identity() const { return identity_; }
    // The records received since the last erase, one per line.
    const std::string& Program() const { return program_; }
    // The bytes the accepted data records put at their addresses since the last erase.
    const std::map<std::uint32_t, std::uint8_t>& Image() const { return image_; }
    bool Erased() const { return erased_; }
    int Frames() const { return frames_; }           // boot bytes received
    int ReadyRequests() const { return readyRequests_; }
    bool Programmed() const { return programmed_; }

    static Fail ParseFail(const std::string& text, bool* ok);

private:
    void Answer(std::uint16_t moduleId, std::uint8_t status, Output& out);
    void Character(std::uint8_t c, std::uint16_t moduleId, Output& out, bool* restart);

    std::string identity_;
    Fail fail_;
    int unansweredReady_;
    std::string hexOut_;

    bool active_ = false;
    bool armNeeded_ = false;
    bool armed_ = true;
    bool erased_ = false;
    bool programming_ = false;
    bool programmed_ = false;
    std::string record_;     // characters of the record being received
    int lastIndex_ = -1;     // index of its last character, once the length field is in
    std::uint8_t lastChar_ = 0;
    std::uint8_t lastStatus_ = 0;
    bool answeredRecord_ = false;
    std::string program_;
    std::map<std::uint32_t, std::uint8_t> image_;
    int frames_ = 0;
    int readyRequests_ = 0;
};

}  // namespace hvsim
