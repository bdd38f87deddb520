// kovilink: connecting a line: the hardware, a net, the client with its name, the bit rate, the
// receive filter and the time base; and the clients left without a net after a disconnection.
#include "kovilink_line.h"

#include <iterator>

using namespace kovilink_internal;

namespace kovilink_detail {

// ----- connection -------------------------------------------------------------------------

void WriteResult(char* buffer, const char* text) {
    if (buffer == nullptr) return;
    std::snprintf(buffer, 128, "%s", text);
}

// Copies the client name out of the caller's 128-byte buffer.
void ReadName(const char* buffer, char (&name)[128]) {
    name[0] = '\0';
    if (buffer == nullptr) return;
    std::size_t n = strnlen(buffer, 127);
    std::memcpy(name, buffer, n);
    name[n] = '\0';
}

bool BitRateWord(unsigned kbit, bool allow1000, std::uint16_t* btr) {
    switch (kbit) {
    case 20: *btr = 0xE7B4; return true;
    case 50: *btr = 0xCFB4; return true;
    case 100: *btr = 0xC7B4; return true;
    case 125: *btr = 0xC723; return true;
    case 250: *btr = 0x0323; return true;
    case 1000: *btr = 0x0014; return allow1000;
    default: return false;
    }
}

bool HardwarePresent(std::uint8_t hw) {
    std::uint32_t value = 0;
    return canapi::GetHardwareParam(hw, canapi::kHwParamPnp0, &value, canapi::kParamNumber) == canapi::kOk;
}

std::uint8_t FindFreeNet() {
    for (int net = 1; net <= 32; ++net) {
        std::uint32_t value = 0;
        if (canapi::GetNetParam(static_cast<std::uint8_t>(net), canapi::kNetParamHardware, &value,
                                canapi::kParamNumber) == canapi::kIllNet)
            return static_cast<std::uint8_t>(net);
    }
    return 0;
}

void TakeTimeBase() {
    TimeBase base;
    canapi::ReadDriverClock(&base.startDriverTime);
    base.startTimeOfDay = LocalTimeOfDay();
    base.startFileTime = SystemFileTime();
    std::lock_guard<std::mutex> lock(CanClient.timeBaseLock);
    CanClient.timeBase = base;
}

// Steps shared by both connection calls once the hardware is known: net, client, connect,
// resets, filter, time base. Returns the error text or null.
const char* ConnectLine(int line, std::uint8_t hw, const char* netName, unsigned kbit, bool allow1000,
                        void* window, const char* name) {
    std::uint8_t freeNet = FindFreeNet();
    if (freeNet == 0) return "Error while registering net !";
    std::uint16_t btr = 0;
    if (!BitRateWord(kbit, allow1000, &btr)) return "Error while registering net!";
    if (canapi::RegisterNet(freeNet, netName, hw, btr) != canapi::kOk) return "Error while registering net!";
    CanClient.net[line].store(freeNet);
    std::uint8_t client = 0;
    if (canapi::RegisterClient(name, window, &client) != canapi::kOk) return "Error while registering client";
    CanClient.client[line].store(client);
    std::uint8_t netHandle = 0;
    if (canapi::ConnectToNet(client, netName, &netHandle) != canapi::kOk) return "Error while connecting to net";
    CanClient.net[line].store(netHandle);
    canapi::ResetHardware(hw);
    canapi::ResetClient(client);
    CanClient.overrun[line].store(false);
    canapi::Message lower{0, canapi::kMsgRtr, 0, {}};
    canapi::Message upper{0x7FF, canapi::kMsgRtr, 0, {}};
    if (canapi::RegisterMessages(client, freeNet, lower, upper) != canapi::kOk)
        return "Error while registering message";
    TakeTimeBase();
    return nullptr;
}

void WriteClientName(char* buffer, const char* name) {
    if (buffer == nullptr) return;
    // "Client " and the name, cut to the caller's 128 bytes.
    std::snprintf(buffer, 128, "Client %.120s", name);
}

bool ConnectEx(unsigned line, unsigned kbit, bool allow1000, void* window, char* nameInResultOut) {
    char name[128];
    ReadName(nameInResultOut, name);
    if (!ValidLine(line)) {
        WriteResult(nameInResultOut, "Error while registering hardware !");
        return false;
    }
    std::uint8_t hw = 0;
    unsigned present = 0;
    for (int number = 16; number >= 1; --number) {
        if (!HardwarePresent(static_cast<std::uint8_t>(number))) continue;
        if (present++ == line) {
            hw = static_cast<std::uint8_t>(number);
            break;
        }
    }
    if (hw == 0) {
        WriteResult(nameInResultOut, "Error while registering hardware !");
        return false;
    }
    CanClient.hardware[line].store(hw);
    char netName[16];
    std::snprintf(netName, sizeof netName, "tavrnet%u", line);
    if (const char* error = ConnectLine(static_cast<int>(line), hw, netName, kbit, allow1000, window, name)) {
        WriteResult(nameInResultOut, error);
        return false;
    }
    canapi::SetDriverParam(canapi::kDriverParamClockCorrection, 0);
    WriteClientName(nameInResultOut, name);
    StopReceiveThread();
    StartReceiveThread();
    StartTimeSyncTimer();
    return true;
}

void RemoveUnconnectedClients() {
    for (int client = 1; client <= 32; ++client) {
        std::uint8_t nets[33] = {};
        if (canapi::GetClientParam(static_cast<std::uint8_t>(client), canapi::kClientParamNets, nets,
                                   sizeof nets) != canapi::kOk)
            continue;
        if (std::find(std::begin(nets), std::end(nets), 1) == std::end(nets))
            canapi::RemoveClient(static_cast<std::uint8_t>(client));
    }
}

}  // namespace kovilink_detail
