// The indexed parameters of a simulated KRLP module: float parameters [14 04 ih il], integer
// parameters [14 05 ih il], and the user nominal values that device classes 40 and 41 take by
// [14 10 c f] / [14 11 c f] and make their own with [14 08 c] / [14 09 c].
//
// Among the float parameters every channel keeps its factory and user nominal voltage (V) and
// current (A), the user pair starting as the factory pair. Where they lie:
//   - device classes 27, 38, 39, 40, 41, 70: at the list indexes kFactoryVoltage0 ...
//     kUserCurrent0 plus 14 per channel;
//   - all other classes: the integer parameter at each of those list indexes is the base of a
//     table (kTableBase + 0 to 3), and the values lie at that base plus 56 per channel.
// The integer parameter kBgnIndex is the 32-bit BGN number; other integers are 16 bits.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace hvsim {

class KrlpParameters {
public:
    // List indexes of the values of channel 0 (as IndexList.txt names them: FVNominal0,
    // FINominal0, UVNominal0, UINominal0).
    static constexpr std::uint16_t kFactoryVoltage0 = 256;
    static constexpr std::uint16_t kFactoryCurrent0 = 257;
    static constexpr std::uint16_t kUserVoltage0 = 258;
    static constexpr std::uint16_t kUserCurrent0 = 259;
    static constexpr std::uint16_t kDirectStride = 14;
    static constexpr std::uint16_t kTableBase = 1024;
    static constexpr std::uint16_t kTableStride = 56;
    static constexpr std::uint16_t kBgnIndex = 0x3E81;

    enum Value { FactoryVoltage = 0, FactoryCurrent = 1, UserVoltage = 2, UserCurrent = 3 };

    // nominal: (voltage V, current A) of each channel.
    KrlpParameters(int deviceClass, const std::vector<std::pair<float, float>>& nominal, std::uint32_t bgn);

    // Whether the class finds its values at the list indexes (else through the table bases).
    static bool DirectIndexes(int deviceClass);

    float Float(std::uint16_t index) const;
    void SetFloat(std::uint16_t index, float value) { floats_[index] = value; }
    // An integer parameter and how many bytes the module answers with (2 or 4).
    struct Integer {
        std::uint32_t value = 0;
        int bytes = 2;
    };
    Integer IntegerAt(std::uint16_t index) const;

    // Classes 40 and 41: the value waits until the module is told to take it.
    void StageUserNominal(bool current, std::uint8_t channel, float value);
    void TakeUserNominal(bool current, std::uint8_t channel);

    // Where a channel's value lies, and the value.
    std::uint16_t IndexOf(Value value, int channel) const;
    float At(Value value, int channel) const { return Float(IndexOf(value, channel)); }

private:
    int deviceClass_;
    std::uint32_t bgn_;
    std::map<std::uint16_t, float> floats_;
    std::map<std::pair<bool, std::uint8_t>, float> staged_;
};

}  // namespace hvsim
