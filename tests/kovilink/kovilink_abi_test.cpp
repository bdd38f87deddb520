// The built libraries export exactly the 27 entry points, with C linkage, and nothing else.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <set>
#include <string>

#include "kovilink/kovilink.h"

namespace {

// Loads each built library by its absolute path, resolves the listed names and checks the version
// text, then compares the set with what nm prints for the dynamic symbol table. The dlsym pass
// shows that no listed name is absent; the nm pass and the equal sizes show that nothing else is
// exported.
const std::set<std::string> kExports = {
    "ConnectCANHw2Driver", "InitCanSystem", "InitCanEx", "ReInitCanSystem", "ReInitCanClient",
    "CanLogOnOff", "LogOnOff", "Write2Can", "Write2CanEx", "ReadfCan", "WriteReadfCan",
    "WriteReadRTRfCan", "WriteReadfCanOpen", "ReadfBuff", "CanRcvEvnt", "CanDelay", "CanDelayUS",
    "GetDLLVer", "SetCanTimeOut", "GetCanStatus", "InitCan", "GetCanHwParam", "WriteReadfCanFTime",
    "WriteReadfCanDBTFTime", "ReadfCanFTime", "ReadfBuffFTime", "ResetCan"};

std::set<std::string> DefinedDynamicSymbols(const std::string& path) {
    std::set<std::string> names;
    std::string command = "nm -D --defined-only '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        // Each width in the scan is one below its array's size, leaving room for the terminating
        // zero. A line with fewer than three fields is skipped.
        char address[64], type[8], name[400];
        if (std::sscanf(line, "%63s %7s %399s", address, type, name) == 3) names.insert(name);
    }
    pclose(pipe);
    return names;
}

class KovilinkAbi : public ::testing::TestWithParam<const char*> {};

TEST_P(KovilinkAbi, ExportsExactlyTheEntryPoints) {
    const std::string path = GetParam();
    ASSERT_EQ(path.front(), '/');
    // RTLD_NOW resolves the library's undefined functions here, so an unmet dependency fails the
    // load and not a later call.
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const std::string& name : kExports) EXPECT_NE(dlsym(lib, name.c_str()), nullptr) << name;
    auto version = reinterpret_cast<PfnGetDLLVer>(dlsym(lib, "GetDLLVer"));
    ASSERT_NE(version, nullptr);
    EXPECT_STREQ(version(), "2.87p");
    dlclose(lib);
    auto defined = DefinedDynamicSymbols(path);
    // Without this stop the loop over an empty set would pass unnoticed.
    ASSERT_FALSE(defined.empty()) << "nm gave nothing for " << path;
    for (const std::string& name : defined) EXPECT_TRUE(kExports.count(name)) << "also exported: " << name;
    EXPECT_EQ(defined.size(), kExports.size());
}

INSTANTIATE_TEST_SUITE_P(Libraries, KovilinkAbi, ::testing::Values(KOVILINK_PATH, KOVISYS_PATH));

}  // namespace
