// Helpers of the canapi tests: a bus of the test's own, joining it, waiting for frames, and
// child processes (this test program started again in a child role) that join the same bus.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "canapi/canapi.h"
#include "canapi/canapi_testing.h"

namespace canapi_test {

// The hardware table entry of a bus: "socketcan:IFACE" as it stands, any other name a virtual bus.
std::string BusEntry(const std::string& bus);

// A bus name no other test process uses.
std::string UniqueBus();

struct Endpoint {
    std::uint8_t client = 0;
    std::uint8_t net = 0;
    int efd = -1;  // receive event: an eventfd, or an epoll descriptor the client waits on
};

enum class Wait { EventFd, Epoll };

// Registers net `netNumber` named `netName` on hardware `hw`, a client, connects it, registers
// the identifier range and a receive event of the kind asked. Asserts on failure.
Endpoint Join(std::uint8_t hw, std::uint8_t netNumber, const std::string& netName,
              std::uint32_t lo = 0, std::uint32_t hi = 0x7FF, Wait wait = Wait::EventFd);
void Leave(Endpoint& e);

// Waits until the receive event is signalled (true) or timeoutMs passed (false). An eventfd is
// read; an epoll descriptor stays ready until the client has read what waits.
bool WaitEvent(int efd, int timeoutMs);

canapi::Message Frame(std::uint32_t id, std::vector<std::uint8_t> data, std::uint8_t type = canapi::kMsgStandard);
canapi::Status SendNow(const Endpoint& e, const canapi::Message& m);

// Reads every frame that arrives within timeoutMs after the last one, up to `expected`; the
// status bits of the reads are ORed into `status` when given.
std::vector<canapi::ReadRecord> Collect(const Endpoint& e, std::size_t expected, int timeoutMs,
                                        canapi::Status* status = nullptr);

// This program started again as a child in `role` on `bus`: its stdin and stdout are pipes.
struct Child {
    pid_t pid = -1;
    int toChild = -1;
    int fromChild = -1;
};
Child StartChild(const std::string& role, const std::string& bus, const std::string& arg = "");
// Reads one line from the child (without the newline); empty on time-out or end.
std::string ReadLine(const Child& c, int timeoutMs);
void WriteLine(const Child& c, const std::string& line);
// Waits for the child's end; its exit status, or -signal when it was killed.
int Finish(Child& c, int timeoutMs);
// Stops the child (SIGSTOP) and returns once it is stopped; false when it could not be stopped.
bool StopChild(const Child& c);

// In a child: a line to the parent, and one line from it (false on time-out or end).
void Say(const std::string& s);
bool StdinLine(std::string* line, int timeoutMs);

// The child roles on one bus (echo, wait-echo, sink, burst, mirror; see canapi_test_support.cpp).
int RunBusChild(const std::string& role, const std::string& bus, const std::string& arg);
// Runs a child role; called by main for "--canapi-child ROLE BUS [ARG]".
int RunChild(const std::string& role, const std::string& bus, const std::string& arg);
// The roles of the membership tests (membership_test.cpp).
int RunMemberChild(const std::string& bus, const std::string& arg);
// The "narrow" role: a member whose filter takes 0x600-0x6FF only (see canapi_test_support.cpp).
int RunNarrowChild(const std::string& bus);
int RunLateLeaverChild(const std::string& bus);
// The "witness" role: whether answers were heard before their requests (see canapi_test_support.cpp).
int RunWitnessChild(const std::string& bus);

}  // namespace canapi_test
