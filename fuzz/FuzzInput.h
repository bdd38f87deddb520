// Reading a fuzzer's input as a script: bytes, numbers and length-prefixed pieces taken from the
// front; once it is used up every read gives zeros or empty pieces.
#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool Empty() const { return at_ >= size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t Word() {
        const uint16_t high = Byte();
        return static_cast<uint16_t>((high << 8) | Byte());
    }
    // Up to n bytes.
    std::vector<uint8_t> Take(size_t n) {
        const size_t k = n < size_ - at_ ? n : size_ - at_;
        std::vector<uint8_t> out(data_ + at_, data_ + at_ + k);
        at_ += k;
        return out;
    }
    // A plan of steps: a count byte (kept to `most`), then a byte pair per step (what, and its
    // parameter).
    std::vector<std::pair<uint8_t, uint8_t>> Pairs(int most) {
        std::vector<std::pair<uint8_t, uint8_t>> out(Byte() % (most + 1));
        for (auto& [what, parameter] : out) {
            what = Byte();
            parameter = Byte();
        }
        return out;
    }
    // A piece whose length byte comes first (kept to `limit`).
    std::vector<uint8_t> Piece(size_t limit) { return Take(Byte() % (limit + 1)); }
    QByteArray Rest() {
        QByteArray out(reinterpret_cast<const char*>(data_ + at_), static_cast<qsizetype>(size_ - at_));
        at_ = size_;
        return out;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};
