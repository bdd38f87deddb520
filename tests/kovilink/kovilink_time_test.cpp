// Time texts, send delays, version text and the wrap-safe clock difference.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kovilink/kovilink_internal.h"

namespace ki = kovilink_internal;

namespace {

// Fills the buffer with 'x' first, so the check on text[12] proves that FormatTimeOfDay wrote its
// own terminator after the twelve characters of "HH:MM:SS.mmm". With a zeroed buffer a missing
// terminator would go unnoticed.
std::string Format(std::uint32_t elapsed, ki::TimeOfDay start) {
    char text[20];
    std::memset(text, 'x', sizeof text);
    ki::FormatTimeOfDay(elapsed, start, text);
    EXPECT_EQ(text[12], '\0');
    return text;
}

ki::TimeOfDay At(int h, int m, int s, int ms) {
    ki::TimeOfDay t;
    t.hour = static_cast<std::uint16_t>(h);
    t.minute = static_cast<std::uint16_t>(m);
    t.second = static_cast<std::uint16_t>(s);
    t.millisecond = static_cast<std::uint16_t>(ms);
    return t;
}

TEST(KovilinkTime, FormatsStartPlusElapsedWithCarriesAndHourModulo24) {
    // 900 ms plus 150 ms carries through seconds, minutes and hours to 24:00:00.050, and the hour
    // wraps to 00.
    EXPECT_EQ(Format(150, At(23, 59, 59, 900)), "00:00:00.050");
    EXPECT_EQ(Format(25u * 3600000u + 61001u, At(0, 0, 0, 0)), "01:01:01.001");
    EXPECT_EQ(Format(0, At(12, 34, 56, 789)), "12:34:56.789");
    // The largest 32-bit count gives 1193 hours, and 1193 modulo 24 is 17.
    EXPECT_EQ(Format(0xFFFFFFFFu, At(0, 0, 0, 0)), "17:02:47.295");  // 1193 h 2 min 47.295 s
    EXPECT_EQ(Format(999, At(10, 59, 59, 1)), "11:00:00.000");
}

TEST(KovilinkTime, ParsesTimeTextsAsDelays) {
    const std::pair<const char*, std::int32_t> cases[] = {
        {"00:00:00.000", 0},
        {"00:00:01.500", 1500},
        {"01:02:03.004", 3723004},
        {"00:00:00.5", 500},
        {"00:00:00.05", 50},
        {"1.250", 1250},
        {"02:30", 30000},       // one ":" only: the digits after it are seconds
        {"", 0},
        {"garbage", 0},
        {"00:00:0x.abc", 0},    // anything that is not a digit reads as nothing
        {"99:59:59.999", ((99 * 60 + 59) * 60 + 59) * 1000 + 999},
    };
    // A fraction counts by place, so ".5" is 500 ms and ".05" is 50 ms. The largest case,
    // 359999999 ms, still fits the signed 32-bit result.
    for (auto [text, ms] : cases) EXPECT_EQ(ki::ParseTimeString(text), ms) << '"' << text << '"';
    EXPECT_EQ(ki::ParseTimeString(nullptr), 0);
}

TEST(KovilinkTime, VersionText) {
    char text[6];
    ki::BuildVersionString(2, 8, 7, text);
    EXPECT_STREQ(text, "2.87p");
    // The component is added to '0' as one character, so 10 gives ':', the character after '9' in
    // ASCII.
    ki::BuildVersionString(1, 10, 0, text);
    EXPECT_EQ(text[2], ':') << "a component of 10 or more is not a digit";
}

TEST(KovilinkTime, ElapsedDriverTimeIsWrapSafe) {
    // The millisecond counter wraps between the two stamps: from 0xFFFFFFF0 to 0x10 is 32 ms. The
    // microsecond parts then add 100 - 900 = -800, which gives 31200.
    canapi::TimeStamp first{0xFFFFFFF0u, 0, 900};
    canapi::TimeStamp later{0x00000010u, 1, 100};
    EXPECT_EQ(ki::ElapsedMicros(first, later), 32 * 1000 - 800);
    EXPECT_EQ(ki::ElapsedMicros(first, first), 0);
}

TEST(KovilinkTime, StatusTexts) {
    char text[20];
    ki::StatusText(6, text);
    EXPECT_STREQ(text, "6");
    ki::StatusText(5120, text);
    EXPECT_STREQ(text, "ILLHW");
}

}  // namespace
