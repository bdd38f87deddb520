#include "krlp_parameters.h"

namespace hvsim {

KrlpParameters::KrlpParameters(int deviceClass, const std::vector<std::pair<float, float>>& nominal, std::uint32_t bgn)
    : deviceClass_(deviceClass), bgn_(bgn) {
    for (int c = 0; c < static_cast<int>(nominal.size()); ++c) {
        const auto [volts, amperes] = nominal[static_cast<std::size_t>(c)];
        floats_[IndexOf(FactoryVoltage, c)] = volts;
        floats_[IndexOf(FactoryCurrent, c)] = amperes;
        floats_[IndexOf(UserVoltage, c)] = volts;
        floats_[IndexOf(UserCurrent, c)] = amperes;
    }
}

bool KrlpParameters::DirectIndexes(int k) { return k == 27 || k == 38 || k == 39 || k == 40 || k == 41 || k == 70; }

std::uint16_t KrlpParameters::IndexOf(Value value, int channel) const {
    if (DirectIndexes(deviceClass_))
        return static_cast<std::uint16_t>(kFactoryVoltage0 + value + kDirectStride * channel);
    return static_cast<std::uint16_t>(kTableBase + value + kTableStride * channel);
}

float KrlpParameters::Float(std::uint16_t index) const {
    const auto it = floats_.find(index);
    return it == floats_.end() ? 0.0f : it->second;
}

KrlpParameters::Integer KrlpParameters::IntegerAt(std::uint16_t index) const {
    if (index == kBgnIndex) return {bgn_, 4};
    // The table bases of the classes that keep their nominal values in a table.
    if (!DirectIndexes(deviceClass_) && index >= kFactoryVoltage0 && index <= kUserCurrent0)
        return {static_cast<std::uint32_t>(kTableBase + (index - kFactoryVoltage0)), 2};
    return {0, 2};
}

void KrlpParameters::StageUserNominal(bool current, std::uint8_t channel, float value) {
    staged_[{current, channel}] = value;
}

void KrlpParameters::TakeUserNominal(bool current, std::uint8_t channel) {
    const auto it = staged_.find({current, channel});
    if (it == staged_.end()) return;
    floats_[IndexOf(current ? UserCurrent : UserVoltage, channel)] = it->second;
    staged_.erase(it);
}

}  // namespace hvsim
