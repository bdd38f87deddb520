// The boot-loader messages that the KRLP drain sets aside on the GUI thread while a firmware-update
// worker takes them: a slot is never taken half-written.
#include "bus/CCommunication.h"
#include "bus/Cancom.h"
#include "models/CHVMod24f.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

std::atomic<int> produced{0};

// Every call hands out a new boot-loader frame [15 00 n] from the module at address n mod 64; every
// ninth call finds nothing, which ends one drain.
KlBool Frames(uint16_t* id, uint8_t* buffer, char*) {
    static thread_local int calls = 0;
    if (++calls % 9 == 0) return 0;
    const int n = produced.fetch_add(1);
    *id = static_cast<uint16_t>(0x201 | ((n & 63) << 3));
    const uint8_t frame[9] = {4, 0x15, 0x00, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
    std::memcpy(buffer, frame, sizeof frame);
    return 1;
}
KlBool Nothing(uint16_t*, uint8_t*, char*) { return 0; }

TEST(PendingBootMessages, ASlotIsTakenOnlyWhenWhollyWritten) {
    std::memset(PendingBootMessages, 0, sizeof PendingBootMessages);
    CCommunication table;
    table.ReadfBuff = Frames;
    table.ReadfCan = Nothing;
    CCommunication* previous = CanDriver;
    CanDriver = &table;

    std::atomic<bool> stop{false};
    std::thread drain([&stop] {
        while (!stop.load()) CHVMod24f::DrainPending();
    });
    int taken = 0, torn = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (taken < 5000 && std::chrono::steady_clock::now() < until) {
        uint16_t id = 0;
        uint8_t buffer[9] = {};
        char time[20] = {};
        if (!PopPendingBootMessage(&id, buffer, time)) continue;
        ++taken;
        // The identifier and the data of one frame belong together.
        if (buffer[0] != 4 || buffer[1] != 0x15 || ((id >> 3) & 63) != (buffer[4] & 63)) ++torn;
    }
    stop = true;
    drain.join();
    CanDriver = previous;
    std::memset(PendingBootMessages, 0, sizeof PendingBootMessages);
    EXPECT_GT(taken, 100);
    EXPECT_EQ(torn, 0);
}

}  // namespace
