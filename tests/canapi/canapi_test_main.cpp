// Test program main: started with "--canapi-child ROLE BUS [ARG]" the program plays a
// participant of a virtual bus for the cross-process tests.
#include <signal.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "canapi_test_support.h"

namespace canapi_test {

int RunChild(const std::string& role, const std::string& bus, const std::string& arg) {
    if (role == "member") return RunMemberChild(bus, arg);
    if (role == "lateleave") return RunLateLeaverChild(bus);
    if (role == "narrow") return RunNarrowChild(bus);
    if (role == "witness") return RunWitnessChild(bus);
    return RunBusChild(role, bus, arg);
}

}  // namespace canapi_test

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "--canapi-child") == 0) {
        signal(SIGPIPE, SIG_IGN);
        return canapi_test::RunChild(argv[2], argv[3], argc >= 5 ? argv[4] : "");
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
