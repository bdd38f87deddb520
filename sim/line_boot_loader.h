// The line-wise boot loader of the simulated KRLP modules (and of crate controllers from release 3):
// it takes a firmware file as S-record text, one line at a time, in chunks of up to six characters.
//
// Identifiers: id is the module identifier (bit 0 clear). Commands [15 cc] arrive on id, text
// chunks [15 00 c1 .. cn] on id | 1. The boot loader echoes every chunk from id and answers its
// status [15 ss] from id | 1.
//
// Running its firmware, the module only listens for the enter command [15 00] on id: it enters the
// boot loader (it stops logging on) and answers 0x81. In the boot loader:
//   [15 00]  ready?           -> 0x81
//   [15 03]  programming pass: the flash is erased, every data line is written
//   [15 04]  compare pass, [15 05] compare pass after programming: every data line is compared
//   [15 06]  post-flash: the programmed image is kept (hexout=)
//   [15 09]  restart: the module leaves the boot loader and logs on again
// A line ends with its line feed; a record whose last character closes a chunk is answered at once
// (the last line of a file may have no line feed), and its line end, when it follows in a chunk of
// its own, is answered with the same status again. A chunk that starts with 'S' starts a new line
// (the program sends a line again from its start after a failure). Line status: 0x85 accepted,
// 0x92 bad checksum or digits, 0x95 unknown record type, 0x96 compare mismatch, 0x97 no pass open.
// Device class 43 holds every status until the program polls with an empty chunk [15 00] on id | 1.
//
// Fault switches (keys of --module): boot=1 (power up in the boot loader, announcing [15 99] from
// id | 1), bootfail=mute (enters, then answers nothing), bootdrop=N (the echo of the first chunk of
// line N of a pass is not sent, once), bootcorrupt=N (that echo has one character changed, once),
// bootreject=N with bootstatus=S (default 0x92) and bootrejects=K (default 1, 0: every attempt):
// line N is answered S on its first K attempts. hexout=PATH: the lines programmed are written there
// at post-flash.
#pragma once

#include "sim_module.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace hvsim {

class LineBootLoader {
public:
    struct Options {
        bool mute = false;
        bool pollForStatus = false;  // device class 43
        int dropEchoLine = 0;
        int corruptEchoLine = 0;
        int rejectLine = 0;
        std::uint8_t rejectStatus = 0x92;
        int rejects = 1;  // 0: every attempt
        std::string hexOut;
    };
    // Takes the fault keys out of the configuration (sets config.badKey on a bad value).
    static Options TakeOptions(ModuleConfig& config, bool pollForStatus);

    explicit LineBootLoader(Options options);

    bool Active() const { return active_; }
    // Enters the boot loader and announces it ([15 99] from id | 1).
    void Enter(std::uint16_t id, Output& out);
    // A frame on the bus; true when the boot loader took it. *restart becomes true when the module
    // must restart.
    bool HandleFrame(const Frame& frame, std::uint16_t id, Output& out, bool* restart);

    // Inspection.
    const std::string& Program() const { return program_; }  // lines of the last programming pass
    bool PostFlashed() const { return postFlashed_; }
    const std::vector<std::uint8_t>& Commands() const { return commands_; }  // every command byte taken, the enter included
    int Chunks() const { return chunks_; }
    const std::string& PartialLine() const { return line_; }  // characters of a line not yet ended
    int Polls() const { return polls_; }
    const std::map<std::uint32_t, std::uint8_t>& Image() const { return image_; }

private:
    enum class Pass { None, Program, Compare };
    void Status(std::uint16_t id, std::uint8_t status, Output& out);
    void Chunk(const Frame& frame, std::uint16_t id, Output& out);
    std::uint8_t Evaluate(const std::string& line);

    Options options_;
    bool active_ = false;
    Pass pass_ = Pass::None;
    std::string line_;          // characters of the line being received (line end aside)
    bool answered_ = false;     // the line's record was answered before its line end came
    std::uint8_t lastStatus_ = 0;
    int lineNumber_ = 1;        // line of the pass being received (attempts of a line share it)
    int rejected_ = 0;          // attempts of the reject line answered with the fault status
    bool dropped_ = false, corrupted_ = false;
    std::vector<std::uint8_t> held_;  // statuses waiting for the class-43 poll
    std::map<std::uint32_t, std::uint8_t> image_;
    std::string program_;
    bool postFlashed_ = false;
    std::vector<std::uint8_t> commands_;
    int chunks_ = 0;
    int polls_ = 0;
};

}  // namespace hvsim
