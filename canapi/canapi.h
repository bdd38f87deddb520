// canapi: the CAN-API that kovilink drives. A small driver layer of our own with
// per-process registries of hardware (1-16), nets (1-32) and clients, backed by
// two kinds of hardware: a virtual bus shared by the processes of one machine,
// and SocketCAN interfaces (can0, can1, ...).
//
// Every operation returns a 32-bit status word; 0 means success.
#pragma once

#include <cstdint>

namespace canapi {

using Status = std::uint32_t;

// Status words and bits.
enum : Status {
    kOk = 0x0000,
    kXmtFull = 0x0001,     // transmit queue full
    kOverrun = 0x0002,     // receive overrun
    kBusLight = 0x0004,    // bus error: an error counter reached the warning limit
    kBusHeavy = 0x0008,    // bus error: an error counter reached the passive limit
    kBusOff = 0x0010,      // bus off
    kQRcvEmpty = 0x0020,   // receive queue empty: nothing was read
    kQOverrun = 0x0040,    // receive queue overrun
    kQXmtFull = 0x0080,    // transmit queue full
    kRegTest = 0x0100,     // register test failed
    kNoVxd = 0x0200,       // the driver is not loaded
    kResource = 0x2000,    // out of resources (handles, memory)
    kIllParamType = 0x4000,
    kIllParamVal = 0x8000,
    kIllHw = 0x1400,       // illegal hardware number / hardware not registered
    kIllNet = 0x1800,      // illegal net number / the net number is free
    kIllClient = 0x1C00,   // illegal client handle
};

// Message types.
enum : std::uint8_t {
    kMsgStandard = 0,  // standard data frame (11-bit identifier)
    kMsgRtr = 1,       // remote request frame
    kMsgExtended = 2,  // extended data frame (29-bit identifier)
};

#pragma pack(push, 1)
struct Message {            // 14 bytes
    std::uint32_t id;
    std::uint8_t type;
    std::uint8_t len;
    std::uint8_t data[8];
};
struct TimeStamp {          // 8 bytes
    std::uint32_t millis;   // driver clock, milliseconds
    std::uint16_t wraps;    // wraps of the millisecond counter, each 2^32 ms
    std::uint16_t micros;   // 0-999 within the millisecond
};
struct ReadRecord {         // 23 bytes
    Message msg;
    std::uint8_t net;
    TimeStamp time;
};
#pragma pack(pop)
static_assert(sizeof(Message) == 14);
static_assert(sizeof(TimeStamp) == 8);
static_assert(sizeof(ReadRecord) == 23);

// Parameter numbers the library uses.
enum : std::uint16_t {
    kHwParamType = 2,         // hardware: type (number)
    kHwParamName = 3,         // hardware: name (text)
    kHwParamInUse = 6,        // hardware: count of nets registered on it (number)
    kHwParamPnp0 = 32,        // hardware: plug-and-play parameters 32-35 (numbers)
    kHwParamPnp1 = 33,
    kHwParamPnp2 = 34,
    kHwParamPnp3 = 35,
    kNetParamName = 3,        // net: name (text)
    kNetParamHardware = 19,   // net: hardware number (kIllNet when the net number is free)
    kClientParamName = 3,     // client: name (text)
    kClientParamNets = 22,    // client: 33 bytes, byte n is 1 when connected to net n
    kClientParamEvent = 26,   // client: receive event (an eventfd or an epoll descriptor; 0 removes it)
    kClientParamTxMode = 27,  // client: set to 0 by the library
    kClientParamLost = 28,    // client: frames it lost since it was registered or reset (number, read only)
    kDriverParamClockCorrection = 95,  // driver: milliseconds added to the driver clock (signed)
};

// Size argument of the parameter reads: 0 asks for a number (a 32-bit word is written),
// any other size asks for a text of at most that many bytes including the terminating zero.
constexpr std::uint16_t kParamNumber = 0;
constexpr std::uint16_t kParamText = 255;

// ----- operations (the vendor's ordinal in the comment) -----------------------------------------

Status SelectDriver(const char* driverName);                                             // 28
Status RegisterHardware(std::uint8_t hw, std::uint16_t type, std::uint32_t reserved,
                        std::uint16_t port, std::uint16_t irq);                           // 17
Status GetHardwareParam(std::uint8_t hw, std::uint16_t param, void* buf, std::uint16_t size);  // 10
Status GetNetParam(std::uint8_t net, std::uint16_t param, void* buf, std::uint16_t size);      // 11
Status GetClientParam(std::uint8_t client, std::uint16_t param, void* buf, std::uint16_t size); // 4
Status RegisterNet(std::uint8_t net, const char* name, std::uint8_t hw, std::uint16_t btr0btr1); // 20
Status RegisterClient(const char* name, void* window, std::uint8_t* client);            // 16
Status ConnectToNet(std::uint8_t client, const char* netName, std::uint8_t* net);        // 2
Status RegisterMessages(std::uint8_t client, std::uint8_t net, const Message& lower,
                        const Message& upper);                                            // 19
Status ResetHardware(std::uint8_t hw);                                                    // 25
Status ResetClient(std::uint8_t client);                                                  // 24
Status SetClientParam(std::uint8_t client, std::uint16_t param, std::intptr_t value);    // 27
Status ReadDriverClock(TimeStamp* now);                                                   // 12
Status GetDriverParam(std::uint16_t param, void* value, std::uint16_t size);             // 8
Status SetDriverParam(std::uint16_t param, std::int32_t value);                          // 29
Status WriteAt(std::uint8_t client, std::uint8_t net, const Message& msg,
               const TimeStamp& sendTime);                                                // 34
Status Read(std::uint8_t client, Message* msg, std::uint8_t* net, TimeStamp* time);       // 14
// Read, but when nothing waits for the client, first waits up to `timeoutMs` for something to
// arrive. Where the client is the only one of this process on its bus, it waits in the bus's
// receive itself; otherwise on its receive event, so it may come back empty sooner when that
// event was already signalled or its epoll set holds more. Callers read again until their time
// is up.
Status ReadWait(std::uint8_t client, Message* msg, std::uint8_t* net, TimeStamp* time, int timeoutMs);
Status ReadMulti(std::uint8_t client, ReadRecord* records, std::uint16_t capacity,
                 std::uint16_t* count);                                                   // 15
std::uint16_t GetHardwareStatus(std::uint8_t hw);                                         // 32
Status DisconnectFromNet(std::uint8_t client, std::uint8_t net);                          // 3
Status RemoveClient(std::uint8_t client);                                                 // 21
Status RemoveHardware(std::uint8_t hw);                                                   // 22
Status RemoveNet(std::uint8_t net);                                                       // 23

}  // namespace canapi
