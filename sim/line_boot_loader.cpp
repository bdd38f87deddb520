#include "line_boot_loader.h"

#include "boot_loader.h"

#include <fstream>

namespace hvsim {

namespace {

constexpr std::uint8_t kBoot = 0x15;
constexpr std::uint8_t kReady = 0x81;
constexpr std::uint8_t kAccepted = 0x85;
constexpr std::uint8_t kChecksum = 0x92;
constexpr std::uint8_t kWrongType = 0x95;
constexpr std::uint8_t kCompare = 0x96;
constexpr std::uint8_t kGeneral = 0x97;

// Characters of a whole record by its length field (0: the length field is not in yet).
std::size_t RecordLength(const std::string& line) {
    std::vector<std::uint8_t> length;
    if (line.size() < 4 || !RecordBytes(line.substr(0, 4), &length)) return 0;
    return 4 + 2 * static_cast<std::size_t>(length[0]);
}

}  // namespace

LineBootLoader::Options LineBootLoader::TakeOptions(ModuleConfig& c, bool pollForStatus) {
    Options o;
    o.pollForStatus = pollForStatus;
    const std::string fail = c.TakeText("bootfail", "none");
    if (fail == "mute")
        o.mute = true;
    else if (fail != "none")
        c.badKey = "bootfail";
    o.dropEchoLine = static_cast<int>(c.TakeNumber("bootdrop", 0));
    o.corruptEchoLine = static_cast<int>(c.TakeNumber("bootcorrupt", 0));
    o.rejectLine = static_cast<int>(c.TakeNumber("bootreject", 0));
    const double status = c.TakeNumber("bootstatus", 0x92);
    if (status < 0 || status > 255) c.badKey = "bootstatus";
    o.rejectStatus = static_cast<std::uint8_t>(status);
    o.rejects = static_cast<int>(c.TakeNumber("bootrejects", 1));
    o.hexOut = c.TakeText("hexout", "");
    return o;
}

LineBootLoader::LineBootLoader(Options options) : options_(std::move(options)) {}

void LineBootLoader::Enter(std::uint16_t id, Output& out) {
    active_ = true;
    pass_ = Pass::None;
    line_.clear();
    out.push_back(Frame::Make(static_cast<std::uint16_t>(id | 1), {kBoot, 0x99}));
}

void LineBootLoader::Status(std::uint16_t id, std::uint8_t status, Output& out) {
    lastStatus_ = status;
    if (options_.pollForStatus) {
        held_.push_back(status);
        return;
    }
    out.push_back(Frame::Make(static_cast<std::uint16_t>(id | 1), {kBoot, status}));
}

bool LineBootLoader::HandleFrame(const Frame& frame, std::uint16_t id, Output& out, bool* restart) {
    if (frame.type != 0) return active_;
    const bool boot = frame.len >= 2 && frame.data[0] == kBoot;
    if (!active_) {
        if (frame.id != id || frame.len != 2 || !boot || frame.data[1] != 0x00) return false;
        commands_.push_back(0x00);
        active_ = true;
        pass_ = Pass::None;
        line_.clear();
        if (!options_.mute) Status(id, kReady, out);
        return true;
    }
    if (!boot) return true;  // in the boot loader nothing else is answered
    if (frame.id == id && frame.len == 2) {
        const std::uint8_t command = frame.data[1];
        commands_.push_back(command);
        if (options_.mute) return true;
        switch (command) {
        case 0x00:
            Status(id, kReady, out);
            break;
        case 0x03:
            pass_ = Pass::Program;
            image_.clear();
            program_.clear();
            postFlashed_ = false;
            lineNumber_ = 1;
            break;
        case 0x04:
        case 0x05:
            pass_ = Pass::Compare;
            lineNumber_ = 1;
            break;
        case 0x06:
            postFlashed_ = true;
            if (!options_.hexOut.empty()) {
                std::ofstream file(options_.hexOut, std::ios::binary | std::ios::trunc);
                file << program_;
            }
            break;
        case 0x09:
            active_ = false;
            pass_ = Pass::None;
            *restart = true;
            break;
        default:
            break;
        }
        return true;
    }
    if (frame.id == (id | 1) && frame.data[1] == 0x00 && !options_.mute) {
        if (frame.len == 2) {
            // The class-43 poll: the held statuses go out.
            ++polls_;
            for (std::uint8_t s : held_) out.push_back(Frame::Make(static_cast<std::uint16_t>(id | 1), {kBoot, s}));
            held_.clear();
            return true;
        }
        Chunk(frame, id, out);
    }
    return true;
}

void LineBootLoader::Chunk(const Frame& frame, std::uint16_t id, Output& out) {
    ++chunks_;
    const std::string text(frame.data.begin() + 2, frame.data.begin() + frame.len);
    if (text[0] == 'S') {
        line_.clear();
        answered_ = false;
    }
    Frame echo = frame;
    echo.id = id;
    const bool firstOfLine = line_.empty();
    if (firstOfLine && lineNumber_ == options_.dropEchoLine && !dropped_) {
        dropped_ = true;
    } else {
        if (firstOfLine && lineNumber_ == options_.corruptEchoLine && !corrupted_) {
            corrupted_ = true;
            echo.data[echo.len - 1] ^= 0x01;
        }
        out.push_back(echo);
    }
    bool lineEnd = false;
    for (char c : text) {
        if (c == '\n')
            lineEnd = true;
        else if (c != '\r')
            line_.push_back(c);
    }
    const std::size_t length = RecordLength(line_);
    if (lineEnd) {
        if (answered_ && !options_.pollForStatus)
            Status(id, lastStatus_, out);  // the line end of a record answered already (a held one waits)
        else if (!answered_ && !line_.empty())
            Status(id, Evaluate(line_), out);
        line_.clear();
        answered_ = false;
    } else if (!answered_ && length != 0 && line_.size() == length && text.back() != '\r') {
        // The record is complete and closed its chunk: answered now, in case no line end follows.
        answered_ = true;
        Status(id, Evaluate(line_), out);
    }
}

std::uint8_t LineBootLoader::Evaluate(const std::string& line) {
    if (pass_ == Pass::None) return kGeneral;
    if (lineNumber_ == options_.rejectLine && (options_.rejects == 0 || rejected_ < options_.rejects)) {
        ++rejected_;
        return options_.rejectStatus;
    }
    std::vector<std::uint8_t> bytes;
    if (!RecordBytes(line, &bytes) || bytes.empty() || bytes[0] + 1u != bytes.size()) return kChecksum;
    unsigned sum = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) sum += bytes[i];
    if (static_cast<std::uint8_t>(~sum) != bytes.back()) return kChecksum;
    const char type = line[1];
    int width = 0;
    switch (type) {
    case '0': case '5': case '6': case '7': case '8': case '9':
        ++lineNumber_;
        return kAccepted;
    case '1': width = 2; break;
    case '2': width = 3; break;
    case '3': width = 4; break;
    default: return kWrongType;
    }
    if (bytes.size() < static_cast<std::size_t>(width) + 2) return kChecksum;
    std::uint32_t address = 0;
    for (int i = 1; i <= width; ++i) address = (address << 8) | bytes[static_cast<std::size_t>(i)];
    for (std::size_t i = static_cast<std::size_t>(width) + 1; i + 1 < bytes.size(); ++i, ++address) {
        if (pass_ == Pass::Program) {
            image_[address] = bytes[i];
        } else {
            auto at = image_.find(address);
            if (at == image_.end() || at->second != bytes[i]) return kCompare;
        }
    }
    if (pass_ == Pass::Program) program_ += line + "\n";
    ++lineNumber_;
    return kAccepted;
}

}  // namespace hvsim
