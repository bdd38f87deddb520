/*
 * Plays the module's side of a firmware download, turning incoming frames into state changes and,
 * where one is due, a reply appended to the caller's list. HandleFrame sorts frames by two flags:
 * outside the loader it knows only the enter and identity frames, inside it obeys commands, and
 * once programming has begun it hands the boot bytes to Character. Character gathers a record, has
 * it checked, writes its data to the memory image and replies through Answer. An erase must
 * succeed before programming can start, and a good S9 record ends the session.
 */
#include "boot_loader.h"

#include <fstream>

namespace hvsim {

namespace {

int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// True when the record's characters are hexadecimal and its checksum is right.
bool RecordGood(const std::string& r) {
    std::vector<std::uint8_t> bytes;
    if (!RecordBytes(r, &bytes) || bytes.empty()) return false;
    unsigned sum = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) sum += bytes[i];
    // The checksum is the complement of the sum's low byte: in S9030000FC the bytes before it add
    // up to 03, which gives FC.
    return bytes.back() == static_cast<std::uint8_t>(~sum);
}

}  // namespace

// Bytes are appended, so callers pass an empty vector; after a false return it may hold the pairs
// read before the bad one.
bool RecordBytes(const std::string& record, std::vector<std::uint8_t>* bytes) {
    if (record.size() < 4 || record[0] != 'S' || (record.size() % 2) != 0) return false;
    for (std::size_t i = 2; i < record.size(); i += 2) {
        const int h = Hex(record[i]), l = Hex(record[i + 1]);
        if (h < 0 || l < 0) return false;
        bytes->push_back(static_cast<std::uint8_t>(h * 16 + l));
    }
    return true;
}

void WriteRecordData(const std::string& record, std::map<std::uint32_t, std::uint8_t>* image) {
    std::vector<std::uint8_t> bytes;
    if (record.size() < 2 || !RecordBytes(record, &bytes)) return;
    const int width = record[1] == '1' ? 2 : record[1] == '2' ? 3 : record[1] == '3' ? 4 : 0;
    if (width == 0 || bytes.size() < static_cast<std::size_t>(width) + 2) return;
    std::uint32_t address = 0;
    for (int i = 1; i <= width; ++i) address = (address << 8) | bytes[static_cast<std::size_t>(i)];
    // Starts behind the length and address and stops before the checksum: S1051000ABCD72 puts AB
    // at 0x1000 and CD at 0x1001.
    for (std::size_t i = static_cast<std::size_t>(width) + 1; i + 1 < bytes.size(); ++i, ++address)
        (*image)[address] = bytes[i];
}

BootLoader::BootLoader(std::string identity, Fail fail, int unansweredReady, std::string hexOut)
    : identity_(std::move(identity)), fail_(fail), unansweredReady_(unansweredReady), hexOut_(std::move(hexOut)) {
    // The identity answer copies exactly seven characters, so a short text is padded with blanks
    // and a long one cut.
    identity_.resize(7, ' ');
}

// Unknown text also returns None; only *ok tells it from a real "none".
BootLoader::Fail BootLoader::ParseFail(const std::string& text, bool* ok) {
    *ok = true;
    if (text == "none") return Fail::None;
    if (text == "novfp") return Fail::NoVfp;
    if (text == "noterase") return Fail::NotErased;
    if (text == "notprogrammed") return Fail::NotProgrammed;
    if (text == "mute") return Fail::Mute;
    *ok = false;
    return Fail::None;
}

void BootLoader::Enter(std::uint16_t moduleId, Output& out) {
    active_ = true;
    programming_ = false;
    record_.clear();
    lastIndex_ = -1;
    answeredRecord_ = false;
    out.push_back(Frame::Make(moduleId, {0xFC, 0x07}));
}

void BootLoader::Answer(std::uint16_t moduleId, std::uint8_t status, Output& out) {
    lastStatus_ = status;
    if (fail_ == Fail::Mute) return;
    out.push_back(Frame::Make(static_cast<std::uint16_t>(moduleId | 1), {0xFC, status}));
}

bool BootLoader::HandleFrame(const Frame& frame, std::uint16_t moduleId, Output& out, bool* restart) {
    if (frame.type != 0 || frame.len < 1 || frame.data[0] != 0xFC) return active_;
    if (!active_) {
        if (frame.id == moduleId && frame.len == 3 && frame.data[1] == 0xAA && frame.data[2] == 0x55) {
            // Without arming the frame is still taken, but the state stays as it was.
            if (!armed_) return true;
            active_ = true;
            programming_ = false;
            if (armNeeded_) armed_ = false;
            return true;
        }
        if (frame.id == (moduleId | 1) && frame.len == 1) {
            Frame f;
            f.id = moduleId;
            f.len = 8;
            f.data[0] = 0xFC;
            for (int i = 0; i < 7; ++i) f.data[1 + i] = static_cast<std::uint8_t>(identity_[i]);
            out.push_back(f);
            return true;
        }
        return false;
    }
    // In the boot loader: only boot bytes on the module identifier | 1 count; the echo of the
    // announcement and everything else is taken silently.
    if (frame.id != (moduleId | 1) || frame.len != 2) return true;
    ++frames_;
    const std::uint8_t c = frame.data[1];
    // Must come before the switch: inside a record 'E' is a hexadecimal digit, not the erase
    // command.
    if (programming_) {
        Character(c, moduleId, out, restart);
        return true;
    }
    switch (c) {
    case 0x01:
        ++readyRequests_;
        // The count runs on across sessions; with 2, the first two requests stay silent and the
        // third is answered.
        if (readyRequests_ <= unansweredReady_) break;
        Answer(moduleId, fail_ == Fail::NoVfp ? 6 : 1, out);
        break;
    case 'E':
        if (fail_ == Fail::NoVfp) {
            Answer(moduleId, 6, out);
        } else if (fail_ == Fail::NotErased) {
            Answer(moduleId, 2, out);
        } else {
            erased_ = true;
            program_.clear();
            image_.clear();
            Answer(moduleId, 3, out);
        }
        break;
    case 'P':
        if (erased_) {
            programming_ = true;
            record_.clear();
            lastIndex_ = -1;
            answeredRecord_ = false;
        }
        break;
    default:
        break;
    }
    return true;
}

void BootLoader::Character(std::uint8_t c, std::uint16_t moduleId, Output& out, bool* restart) {
    if (record_.empty() && c != 'S') {
        // The program repeats the last character of a record when it missed the answer.
        if (answeredRecord_ && c == lastChar_) Answer(moduleId, lastStatus_, out);
        return;
    }
    record_.push_back(static_cast<char>(c));
    const int index = static_cast<int>(record_.size()) - 1;
    if (index == 3) {
        const int high = record_[2] & 0x0F;
        const int low = (record_[3] >= 'A' && record_[3] <= 'F') ? record_[3] - 'A' + 10 : record_[3] - '0';
        // For S113 the length is 0x13 = 19 bytes, so the last character has index 2 x 19 + 3 = 41.
        lastIndex_ = 2 * ((high * 16 + low) & 0xFF) + 3;
    }
    // Until the length is in, lastIndex_ is -1 and no index matches.
    if (index != lastIndex_) return;
    const bool good = RecordGood(record_);
    const bool last = record_.size() >= 2 && record_[1] == '9';
    program_ += record_;
    program_ += '\n';
    lastChar_ = c;
    answeredRecord_ = true;
    if (good) WriteRecordData(record_, &image_);
    std::uint8_t status = good ? 42 : 4;
    // The record is already in program_ here, so the first one after an erase passes and later
    // ones get 4; a good S9 still gets 5 below.
    if (fail_ == Fail::NotProgrammed && program_.size() > record_.size() + 1) status = 4;
    if (good && last) status = 5;
    record_.clear();
    lastIndex_ = -1;
    Answer(moduleId, status, out);
    // Tests the local status, so a mute module finishes and restarts too.
    if (status == 5) {
        programmed_ = true;
        programming_ = false;
        active_ = false;
        if (!hexOut_.empty()) {
            std::ofstream file(hexOut_, std::ios::binary | std::ios::trunc);
            file << program_;
        }
        *restart = true;
    }
}

}  // namespace hvsim
