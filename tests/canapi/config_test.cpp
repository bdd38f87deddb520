// The configuration: its syntax, refusal of a bad line, where it is read from.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "canapi/config.h"
#include "canapi_test_support.h"

using namespace canapi;
using namespace canapi::detail;
namespace ct = canapi::testing;

namespace {

TEST(ConfigSyntax, GoodTextsGiveTheirTable) {
    Config c;
    ParseError err;
    // The `false` makes line ends the only separators, as in a file. The text also covers
    // comments, a blank line, spaces around '=' and ':' and a CRLF ending.
    ASSERT_TRUE(ParseConfig("# lab set-up\n\n 2 = virtual : lab-1 # the crate\n16=socketcan:can0\n"
                            "legacy=socketcan:can1\r\n",
                            false, &c, &err));
    EXPECT_EQ(c.hw[2], (Backend{Backend::Kind::Virtual, "lab-1"}));
    EXPECT_EQ(c.hw[16], (Backend{Backend::Kind::SocketCan, "can0"}));
    EXPECT_FALSE(c.hw[1].Configured());
    EXPECT_EQ(c.legacy, (Backend{Backend::Kind::SocketCan, "can1"}));
    EXPECT_TRUE(c.legacyGiven);
    // The legacy entry counts too: 2, 16 and legacy make three.
    EXPECT_EQ(c.entries, 3);

    // With `true`, ';' separates entries and the empty one between ";;" is skipped. Two hardware
    // numbers may share one bus.
    ASSERT_TRUE(ParseConfig("1=virtual:a;;3=virtual:a", true, &c, &err));
    EXPECT_EQ(c.hw[3].name, "a");
    // `c` still held can1 from the parse above, so getting the default back shows that each parse
    // starts from a fresh table.
    EXPECT_EQ(c.legacy, (Backend{Backend::Kind::Virtual, "hevoran"}));  // the default

    ASSERT_TRUE(ParseConfig("", false, &c, &err));
    EXPECT_EQ(c.entries, 0);
}

TEST(ConfigSyntax, BadLineIsNamedByNumber) {
    struct Case {
        const char* text;
        bool semicolons;
        int line;
    };
    const Case cases[] = {
        {"1=virtual:a\nbogus\n", false, 2},
        {"# c\n\n17=virtual:a", false, 3},
        {"0=virtual:a", false, 1},
        {"1=virtual:a;1=virtual:b", true, 2},
        {"legacy=virtual:a\nlegacy=virtual:b", false, 2},
        {"1=serial:ttyS0", false, 1},
        {"1=virtual:../../etc", false, 1},
        {"1=virtual:.hidden", false, 1},
        {"1=virtual:", false, 1},
        {"1=socketcan:a/b", false, 1},
        {"x=virtual:a", false, 1},
        {"1=virtual:a;2=virtual:b c", true, 2},
    };
    for (const Case& k : cases) {
        Config c;
        ParseError err;
        EXPECT_FALSE(ParseConfig(k.text, k.semicolons, &c, &err)) << k.text;
        EXPECT_EQ(err.line, k.line) << k.text;
        EXPECT_FALSE(err.what.empty());
    }
    // In a file a ';' is part of the entry.
    Config c;
    ParseError err;
    // The whole text is one entry here, with the bus name "a;2=virtual:b", which is refused.
    EXPECT_FALSE(ParseConfig("1=virtual:a;2=virtual:b", false, &c, &err));
}

TEST(ConfigSyntax, RefusedConfigurationLeavesNoHardwareAndSaysWhere) {
    ::testing::internal::CaptureStderr();
    ct::Configure("1=virtual:ok\n2=virtual:bad name");
    // The capture ends right after Configure, so the refusal has to be reported there and not at
    // the first use of the hardware.
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("line 2"), std::string::npos) << said;
    EXPECT_NE(said.find("test configuration"), std::string::npos) << said;
    EXPECT_EQ(SelectDriver("pcan_usb"), kNoVxd);
    std::uint32_t v;
    EXPECT_EQ(GetHardwareParam(1, kHwParamPnp0, &v, 0), kIllHw);
    EXPECT_EQ(RegisterHardware(1, 2, 0, 0x378, 7), kIllHw);
    EXPECT_EQ(GetHardwareStatus(1), 5120);
    // The configuration is shared by the process, so the refused one is replaced before other
    // tests run.
    ct::Configure("");
}

// Gives each test an empty settings folder of its own and no HEVORAN_CANAPI, so the machine's real
// configuration cannot affect the results. TearDown restores both variables.
class ConfigSources : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/canapi-cfg-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        saved_ = getenv("XDG_CONFIG_HOME") ? getenv("XDG_CONFIG_HOME") : "";
        // A separate flag, because a variable that is set but empty has to be restored as such and
        // not removed.
        hadEnv_ = getenv("HEVORAN_CANAPI") != nullptr;
        if (hadEnv_) savedEnv_ = getenv("HEVORAN_CANAPI");
        setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
        unsetenv("HEVORAN_CANAPI");
    }
    void TearDown() override {
        std::filesystem::remove_all(dir_);
        if (saved_.empty()) unsetenv("XDG_CONFIG_HOME"); else setenv("XDG_CONFIG_HOME", saved_.c_str(), 1);
        if (hadEnv_) setenv("HEVORAN_CANAPI", savedEnv_.c_str(), 1); else unsetenv("HEVORAN_CANAPI");
    }
    void WriteFile(const std::string& text) {
        std::filesystem::path p = dir_ + "/tavr Morandik GmbH/Hevoran";
        std::filesystem::create_directories(p);
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before LoadConfig reads it.
        std::ofstream(p / "canapi.cfg") << text;
    }
    std::string dir_, saved_, savedEnv_;
    bool hadEnv_ = false;
};

TEST_F(ConfigSources, FileIsReadAndTheVariableOverridesIt) {
    EXPECT_EQ(ConfigFilePath(), dir_ + "/tavr Morandik GmbH/Hevoran/canapi.cfg");
    WriteFile("5=virtual:fromfile\n");
    Config c = LoadConfig();
    EXPECT_TRUE(c.valid);
    EXPECT_EQ(c.hw[5].name, "fromfile");
    setenv("HEVORAN_CANAPI", "6=virtual:fromenv;legacy=virtual:fromenv", 1);
    c = LoadConfig();
    // The variable replaces the file as a whole instead of being merged with it, so hardware 5 is
    // gone.
    EXPECT_FALSE(c.hw[5].Configured());
    EXPECT_EQ(c.hw[6].name, "fromenv");
    EXPECT_EQ(c.legacy.name, "fromenv");
}

TEST_F(ConfigSources, BadFileIsRefusedNamingTheFile) {
    WriteFile("5=virtual:fromfile\n\n5=virtual:again\n");
    ::testing::internal::CaptureStderr();
    Config c = LoadConfig();
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(c.valid);
    EXPECT_NE(said.find(ConfigFilePath()), std::string::npos) << said;
    EXPECT_NE(said.find("line 3"), std::string::npos) << said;
    setenv("HEVORAN_CANAPI", "nonsense", 1);
    ::testing::internal::CaptureStderr();
    c = LoadConfig();
    said = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(c.valid);
    // The bad file is still there, but the message must name the variable, which takes precedence.
    EXPECT_NE(said.find("HEVORAN_CANAPI, line 1"), std::string::npos) << said;
}

TEST_F(ConfigSources, WithoutConfigurationTheCanInterfacesPresentAreUsed) {
    Config c = LoadConfig();
    EXPECT_TRUE(c.valid);
    std::vector<std::string> ifaces = SocketCanInterfaces();
    // Interfaces are assigned from 16 downwards: the first becomes hardware 16, the second 15. The
    // expected list comes from the machine itself, so the test also holds where there are none.
    for (std::size_t i = 0; i < ifaces.size() && i < 16; ++i) EXPECT_EQ(c.hw[16 - i].name, ifaces[i]);
    // Only 16 hardware numbers exist, so further interfaces are left out of the count.
    EXPECT_EQ(c.entries, static_cast<int>(std::min<std::size_t>(ifaces.size(), 16)));
}

}  // namespace
