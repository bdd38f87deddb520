// Which of the optional classic items each family offers. The control windows offer an item when
// their model has it, so a family table that grants an item the modules lack (or takes one away)
// changes what the operator can send; the core's tables are checked here against the families.
#include "models/CHVMod16Std.h"
#include "models/CHVMod244SHP.h"
#include "models/CHVMod24SHP.h"
#include "models/CHVMod8Std.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <type_traits>

namespace {

// Current trip, current set value, channel nominal, kill-enable mask, module-wide kill enable,
// filter write, group status word 4, relay mask, 24-bit ramp, channels available, PWM calibration,
// the 16-channel module's own resets.
template <typename M>
constexpr std::array<bool, 12> Items() {
    return {
        requires(M& m) { m.SetItrip(m.GetVset()); m.ReadItrip(); m.SetItripGeneral(0); },
        requires(M& m) { m.SetIset(m.GetVset()); m.ReadIset(); m.SetIsetGeneral(0); },
        requires(M& m) { m.ReadChannelNominal(); },
        requires(M& m) { m.SetKillEnableMask(0); m.ReadKillEnableMask(); },
        requires(M& m) { m.SetKillEnable(0); m.ReadKillEnable(); },
        requires(M& m) { m.SetFilter(0); },
        requires(M& m) { m.SetGroupStatus4(0); m.ReadGroupStatus4(); },
        requires(M& m) { m.SetRelayMask(0); m.ReadRelayMask(); },
        requires(M& m) { m.SetVramp24(0); m.ReadVramp24(); },
        requires(M& m) { m.ReadChannelsAvailableMask(); m.ReadChannelsAvailable(); },
        requires(M& m) { m.SetPwmCalibration(0); m.ReadPwmCalibration(); },
        requires(M& m) { m.SetSupplyErrorReset(0); m.SetHwVoltageLimitReset(0); },
    };
}

//                                                     trip   set    nominal killMsk killBit filter group4 relay  ramp24 avail  pwm    resets
static_assert(Items<CHVMod16Std>() == std::array{true, false, false, true, false, true, true, true, false, false, true, true});
static_assert(Items<CHVMod8Std>() == std::array{false, true, true, false, true, true, false, false, false, false, false, false});
static_assert(Items<CHVMod24SHP>() == std::array{true, false, true, true, false, true, true, true, true, true, false, false});
static_assert(Items<CHVMod244SHP>() == std::array{false, true, true, false, true, false, true, false, true, false, false, false});

// Channel values, general set values and module limits are 16-bit or 24-bit by family.
static_assert(std::is_same_v<decltype(CHVMod16Std{}.ReadVset()), ValueCell16>);
static_assert(std::is_same_v<decltype(CHVMod8Std{}.ReadHwCurrentLimit()), uint16_t>);
static_assert(std::is_same_v<decltype(CHVMod24SHP{}.ReadImeas()), ValueCell24>);
static_assert(std::is_same_v<decltype(CHVMod244SHP{}.ReadErrorThreshold()), uint32_t>);
static_assert(CHVChn::ChannelCount == 16 && CHVChn8Std::ChannelCount == 8 && CHVChn24::ChannelCount == 8 &&
              CHVChn244::ChannelCount == 16);

}  // namespace

// The channel names and cursor start the same in every family.
TEST(ClassicFamilies, StartWithChannelOneAndNumberedNames) {
    CHVMod16Std m16;
    CHVMod8Std m8;
    CHVMod24SHP m24;
    CHVMod244SHP m244;
    EXPECT_EQ(m16.GetChannel(), 1);
    EXPECT_EQ(m244.GetChannel(), 1);
    EXPECT_STREQ(m16.ChannelName(15), "Channel 15");
    EXPECT_STREQ(m8.ChannelName(9), "Channel 7") << "beyond the family's channels: the last name";
    EXPECT_STREQ(m24.ChannelName(0), "Channel 0");
    EXPECT_EQ(m16.GetDeviceClass(), 0);
    EXPECT_EQ(m8.GetDeviceClass(), 6);
    EXPECT_EQ(m244.GetDeviceClass(), 7);
}
