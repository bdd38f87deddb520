// kovilink: connecting a line: the hardware, a net, the client with its name, the bit rate, the
// receive filter and the time base; and disconnecting it, with the clients left without a net.
#include "kovilink_clients.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "canapi/canapi.h"
#include "kovilink_frame.h"
#include "kovilink_internal.h"
#include "kovilink_lines.h"
#include "kovilink_receive.h"

using namespace kovilink_internal;

namespace kovilink_detail {

namespace {

// ----- connection -------------------------------------------------------------------------

void WriteResult(char* buffer, const char* text) {
    // A null buffer means the caller wants no text. Otherwise snprintf cuts the text to the 128
    // bytes the caller supplies and terminates it.
    if (buffer == nullptr) return;
    std::snprintf(buffer, 128, "%s", text);
}

// Copies the client name out of the caller's 128-byte buffer.
void ReadName(const char* buffer, char (&name)[128]) {
    // The name is empty when the buffer is null. The scan stops at 127 characters, so an
    // unterminated buffer is not read past its end and the terminator still fits.
    name[0] = '\0';
    if (buffer == nullptr) return;
    std::size_t n = strnlen(buffer, 127);
    std::memcpy(name, buffer, n);
    name[n] = '\0';
}

// Accepts just the rates listed, so 500, for instance, returns false with the output untouched. At
// 1000 the word is written even when the rate is refused, so callers must go by the result and not
// by the word.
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

// The value itself is discarded; the status alone decides. Any status other than kOk counts as
// absent.
bool HardwarePresent(std::uint8_t hw) {
    std::uint32_t value = 0;
    return canapi::GetHardwareParam(hw, canapi::kHwParamPnp0, &value, canapi::kParamNumber) == canapi::kOk;
}

// Probes nets 1 to 32 and takes the first one the driver rejects as kIllNet. If nets 1 and 2
// exist, the result is 3. Any other error counts as occupied, and 0, which is no valid net number
// here, means that none is free.
std::uint8_t FindFreeNet() {
    for (int net = 1; net <= 32; ++net) {
        std::uint32_t value = 0;
        if (canapi::GetNetParam(static_cast<std::uint8_t>(net), canapi::kNetParamHardware, &value,
                                canapi::kParamNumber) == canapi::kIllNet)
            return static_cast<std::uint8_t>(net);
    }
    return 0;
}

// Steps shared by both connection calls once the hardware is known: net, client, connect,
// resets, filter, time base. Returns the error text or null.
const char* ConnectLine(int line, std::uint8_t hw, const char* netName, unsigned kbit, bool allow1000,
                        void* window, const char* name) {
    std::uint8_t freeNet = FindFreeNet();
    if (freeNet == 0) return "Error while registering net !";
    std::uint16_t btr = 0;
    // Checked before RegisterNet, so an unsupported rate fails without leaving a new net behind.
    // It shares its error text with a failed registration.
    if (!BitRateWord(kbit, allow1000, &btr)) return "Error while registering net!";
    if (canapi::RegisterNet(freeNet, netName, hw, btr) != canapi::kOk) return "Error while registering net!";
    // Provisional entry: once the client is connected, the handle from ConnectToNet replaces this
    // number.
    Lines.SetNet(line, freeNet);
    std::uint8_t client = 0;
    if (canapi::RegisterClient(name, window, &client) != canapi::kOk) return "Error while registering client";
    Lines.SetClient(line, client);
    std::uint8_t netHandle = 0;
    if (canapi::ConnectToNet(client, netName, &netHandle) != canapi::kOk) return "Error while connecting to net";
    Lines.SetNet(line, netHandle);
    canapi::ResetHardware(hw);
    canapi::ResetClient(client);
    Lines.ClearOverrun(line);
    // The two bounds, 0 and 0x7FF, are the lowest and highest 11-bit identifiers, so the filter
    // spans the whole standard range.
    canapi::Message lower{0, canapi::kMsgRtr, 0, {}};
    canapi::Message upper{0x7FF, canapi::kMsgRtr, 0, {}};
    if (canapi::RegisterMessages(client, freeNet, lower, upper) != canapi::kOk)
        return "Error while registering message";
    // Reached only when every earlier step succeeded, so a failed connection leaves the time base
    // as it was.
    TakeTimeBase();
    return nullptr;
}

// The prefix takes 7 characters, the name at most 120 and the terminator 1, which adds up to
// exactly 128.
void WriteClientName(char* buffer, const char* name) {
    if (buffer == nullptr) return;
    // "Client " and the name, cut to the caller's 128 bytes.
    std::snprintf(buffer, 128, "Client %.120s", name);
}

// The driver fills one byte per net, and 33 entries let net numbers 1 to 32 index the array
// directly. A client with no byte equal to 1 belongs to no net and is removed, whichever line it
// once served. Client numbers whose query fails are skipped.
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

// Net pass of the disconnection calls: every net (1-32) of the line's hardware (or of no
// hardware) is handed to the action.
template <typename Action>
void ForEachLineNet(unsigned line, Action action) {
    // Read once up front, so each net is compared with the same hardware number. With line
    // hardware 2, nets on hardware 2 or 0 reach the action and a net on hardware 3 does not.
    std::uint8_t lineHw = Lines.Hardware(line);
    for (int net = 1; net <= 32; ++net) {
        char text[256];
        if (canapi::GetNetParam(static_cast<std::uint8_t>(net), canapi::kNetParamName, text,
                                canapi::kParamText) != canapi::kOk)
            continue;
        // Stays 0 if the query below fails, so such a net is treated as having no hardware.
        std::uint32_t netHw = 0;
        canapi::GetNetParam(static_cast<std::uint8_t>(net), canapi::kNetParamHardware, &netHw,
                            canapi::kParamNumber);
        std::uint32_t type = 0;
        if (canapi::GetHardwareParam(static_cast<std::uint8_t>(netHw), canapi::kHwParamType, &type,
                                     canapi::kParamNumber) != canapi::kOk)
            continue;
        if (netHw != 0 && netHw != lineHw) continue;
        action(static_cast<std::uint8_t>(net), static_cast<std::uint8_t>(netHw), type, lineHw);
    }
}

}  // namespace

// The name must be copied out first, because the same buffer later receives the result text. Types
// below 4 register hardware at the given port and interrupt; other types search for hardware
// already present and ignore both values.
bool ConnectSystem(std::int32_t hwType, std::uint16_t port, std::uint16_t irq, std::uint8_t kbitRate,
                   void* window, char* nameInResultOut) {
    char name[128];
    ReadName(nameInResultOut, name);
    std::uint8_t hw = 0;
    if (hwType < 4) {
        // The hw == 0 condition ends the loop at the first success; without it the same device
        // would be registered again under further numbers.
        for (int number = 1; number <= 16 && hw == 0; ++number)
            if (canapi::RegisterHardware(static_cast<std::uint8_t>(number), static_cast<std::uint16_t>(hwType),
                                         0, port, irq) == canapi::kOk)
                hw = static_cast<std::uint8_t>(number);
    } else {
        for (int number = 1; number <= 16 && hw == 0; ++number)
            if (HardwarePresent(static_cast<std::uint8_t>(number))) hw = static_cast<std::uint8_t>(number);
        if (hw != 0) WritePcanCfg(hw);
    }
    if (hw == 0) {
        WriteResult(nameInResultOut, "Error while registering hardware !");
        return false;
    }
    Lines.SetHardware(0, hw);
    if (const char* error = ConnectLine(0, hw, "tavrnet1", kbitRate, false, window, name)) {
        WriteResult(nameInResultOut, error);
        return false;
    }
    WriteClientName(nameInResultOut, name);
    StopReceiveThread();
    StartReceiveThread();
    return true;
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
        // The count rises for each present device, matching or not, so a line beyond the number of
        // devices leaves hw at 0 and fails below.
        if (present++ == line) {
            hw = static_cast<std::uint8_t>(number);
            break;
        }
    }
    if (hw == 0) {
        WriteResult(nameInResultOut, "Error while registering hardware !");
        return false;
    }
    Lines.SetHardware(line, hw);
    char netName[16];
    std::snprintf(netName, sizeof netName, "tavrnet%u", line);
    if (const char* error = ConnectLine(static_cast<int>(line), hw, netName, kbit, allow1000, window, name)) {
        WriteResult(nameInResultOut, error);
        return false;
    }
    canapi::SetDriverParam(canapi::kDriverParamClockCorrection, 0);
    WriteClientName(nameInResultOut, name);
    // The restart comes after the line table holds the new hardware, net and client.
    StopReceiveThread();
    StartReceiveThread();
    StartTimeSyncTimer();
    return true;
}

// The receive thread stops before anything is removed, and the connection calls start it again.
// Removal then runs from hardware no longer in use, through the line's nets, to clients left
// without a net.
void DisconnectSystem(unsigned line) {
    if (!ValidLine(line)) return;
    StopReceiveThread();
    for (int hw = 1; hw <= 16; ++hw) {
        char text[256];
        auto number = static_cast<std::uint8_t>(hw);
        if (canapi::GetHardwareParam(number, canapi::kHwParamName, text, canapi::kParamText) != canapi::kOk)
            continue;
        std::uint32_t inUse = 1, type = 0;
        if (canapi::GetHardwareParam(number, canapi::kHwParamInUse, &inUse, canapi::kParamNumber) != canapi::kOk)
            continue;
        if (canapi::GetHardwareParam(number, canapi::kHwParamType, &type, canapi::kParamNumber) != canapi::kOk)
            continue;
        // This pass covers all 16 hardware numbers, not just the line's. Hardware that is in use
        // or of a type above 9 stays.
        if (inUse == 0 && type <= 9) canapi::RemoveHardware(number);
    }
    ForEachLineNet(line, [line](std::uint8_t net, std::uint8_t netHw, std::uint32_t type, std::uint8_t lineHw) {
        // A successful disconnect shows that the client was on this net, and only then is it
        // removed. Clients go before their net, and the net before its hardware.
        for (int client = 1; client <= 32; ++client)
            if (canapi::DisconnectFromNet(static_cast<std::uint8_t>(client), net) == canapi::kOk)
                canapi::RemoveClient(static_cast<std::uint8_t>(client));
        canapi::RemoveNet(net);
        if ((lineHw == line + 1u || line >= 3) && type <= 9 && netHw != 0) canapi::RemoveHardware(netHw);
    });
    RemoveUnconnectedClients();
}

void DisconnectClient(unsigned line, const char* clientName) {
    if (!ValidLine(line)) return;
    StopReceiveThread();
    // A null name removes no client by name, but the cleanup of unconnected clients after the pass
    // still runs.
    ForEachLineNet(line, [clientName](std::uint8_t, std::uint8_t, std::uint32_t, std::uint8_t) {
        if (clientName == nullptr) return;
        for (int client = 1; client <= 32; ++client) {
            char name[40] = {};
            if (canapi::GetClientParam(static_cast<std::uint8_t>(client), canapi::kClientParamName, name,
                                       sizeof name) != canapi::kOk)
                continue;
            // Guarantees a terminator for strcmp. The match is exact and case-sensitive, and a
            // requested name longer than 39 characters can never match.
            name[sizeof name - 1] = '\0';
            if (std::strcmp(name, clientName) == 0) canapi::RemoveClient(static_cast<std::uint8_t>(client));
        }
    });
    RemoveUnconnectedClients();
}

}  // namespace kovilink_detail

namespace kovilink_internal {

// Replaces any existing file in the current working directory; if it cannot be opened, the call
// returns silently and connecting goes on.
void WritePcanCfg(std::uint8_t hw) {
    FILE* file = std::fopen("pcan.cfg", "w+");
    if (file == nullptr) return;
    for (std::uint16_t param = canapi::kHwParamPnp0; param <= canapi::kHwParamPnp3; ++param) {
        std::uint32_t value = 0;
        if (canapi::GetHardwareParam(hw, param, &value, canapi::kParamNumber) == canapi::kOk)
            std::fprintf(file, "%u", static_cast<unsigned>(value));
        // Written even when the query failed, so a missing value leaves an empty line and later
        // values keep their line positions.
        std::fputs("\n", file);
    }
    std::fclose(file);
}

}  // namespace kovilink_internal
