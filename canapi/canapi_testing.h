// canapi test controls: replace the hardware table, inject faults, force status words.
// Meant for tests and the simulator; production code never calls these.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "canapi.h"

namespace canapi::testing {

enum class Operation { SelectDriver, RegisterHardware, GetHardwareParam, GetNetParam, GetClientParam,
  RegisterNet, RegisterClient, ConnectToNet, RegisterMessages, ResetHardware, ResetClient, SetClientParam,
  ReadDriverClock, GetDriverParam, SetDriverParam, WriteAt, Read, ReadMulti, GetHardwareStatus,
  DisconnectFromNet, RemoveClient, RemoveHardware, RemoveNet };

// Replaces this process's hardware table with the text (same syntax as the configuration file),
// and removes every registered hardware, net and client of this process (connections closed).
void Configure(const std::string& configText);

// The next `count` calls of op answer `status` instead of doing their work.
void FailNext(Operation op, Status status, int count = 1);

// Forces the hardware status word that GetHardwareStatus reports and that reads carry (0 clears).
void ForceHardwareStatus(std::uint8_t hw, std::uint16_t status);

// Frames this process sends: drop every n-th (0: none); delay each by ms.
void DropEveryNth(int n);
void DelayFrames(int ms);

// Runs `hook` once, in the next ReadWait that is about to wait in its bus's own receive, right
// before it takes the bus: lets a test put other work into that moment.
void BeforeNextBusWait(std::function<void()> hook);

// Runs `hook` once, in the next ReadWait that is about to wait on its client's receive event,
// after it found nothing to read and let go of the registries: lets a test hand the client
// something in that moment.
void BeforeNextEventWait(std::function<void()> hook);

// Clears FailNext, ForceHardwareStatus, DropEveryNth, DelayFrames, BeforeNextBusWait and
// BeforeNextEventWait.
void ClearFaults();

}  // namespace canapi::testing
