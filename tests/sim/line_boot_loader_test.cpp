// The simulated line-wise boot loader from the module's side (KRLP modules, crate controllers from
// release 3), its fault switches, and the crate controller's byte-wise boot loader behind its line
// commands.
#include <gtest/gtest.h>

#include "boot_loader.h"
#include "family_crate.h"
#include "line_boot_loader.h"
#include "MakeModule.h"
#include "module_factory.h"

#include <string>
#include <vector>

using namespace hvsim;
using namespace std::chrono_literals;

namespace {

constexpr std::uint16_t Id = 0x228;  // address 5


class LineBoot : public ::testing::Test {
protected:
    Output Send(std::uint16_t id, std::vector<std::uint8_t> bytes) {
        Frame f;
        f.id = id;
        for (std::uint8_t b : bytes) f.data[f.len++] = b;
        Output out;
        m->HandleFrame(f, t0, out);
        return out;
    }
    Output Command(std::uint8_t c) { return Send(Id, {0x15, c}); }
    Output Chunk(const std::string& text) {
        std::vector<std::uint8_t> bytes{0x15, 0x00};
        bytes.insert(bytes.end(), text.begin(), text.end());
        return Send(Id | 1, bytes);
    }
    static Frame Echo(const std::string& text) {
        Frame f;
        f.id = Id;
        f.data[f.len++] = 0x15;
        f.data[f.len++] = 0x00;
        for (char c : text) f.data[f.len++] = static_cast<std::uint8_t>(c);
        return f;
    }
    static Frame Status(std::uint8_t s) { return Frame::Make(Id | 1, {0x15, s}); }
    // Sends a line in chunks of six characters; returns every frame the module sent.
    Output Line(const std::string& line) {
        Output all;
        for (std::size_t i = 0; i < line.size(); i += 6) {
            Output out = Chunk(line.substr(i, 6));
            all.insert(all.end(), out.begin(), out.end());
        }
        return all;
    }
    void Start(const std::string& spec) {
        m = MakeModule(spec);
        Output out;
        m->Start(t0, out);
    }

    std::unique_ptr<SimModule> m;
    TimePoint t0 = Clock::now();
};

const std::string Data = "S1070000DEADBEEFC0";  // 07 + 0000 + DE AD BE EF: checksum C0
const std::string End = "S9030000FC";

TEST_F(LineBoot, ProgramsAndComparesLineByLineAndRestarts) {
    Start("class=25,addr=5");
    ASSERT_TRUE(m->LoggedOn() || m->LogOnPending());
    EXPECT_EQ(Command(0x00), (Output{Status(0x81)}));
    ASSERT_TRUE(m->LineBoot()->Active());
    EXPECT_TRUE(Command(0x03).empty());
    // Every chunk is echoed from the module identifier; the line end brings the status.
    EXPECT_EQ(Chunk("S10700"), (Output{Echo("S10700")}));
    EXPECT_EQ(Chunk("00DEAD"), (Output{Echo("00DEAD")}));
    EXPECT_EQ(Chunk("BEEFC0"), (Output{Echo("BEEFC0"), Status(0x85)}));  // closes its chunk: answered
    EXPECT_EQ(Chunk("\r\n"), (Output{Echo("\r\n"), Status(0x85)}));       // its line end: answered again
    EXPECT_EQ(Line(End), (Output{Echo("S90300"), Echo("00FC"), Status(0x85)}));  // last line, no line feed
    EXPECT_EQ(m->LineBoot()->Program(), Data + "\n");
    EXPECT_TRUE(Command(0x05).empty());
    EXPECT_EQ(Line(Data + "\r\n").back(), Status(0x85));
    const std::string other = "S1050000DEAE6E";  // DE AE where DE AD was programmed
    EXPECT_EQ(Line(other + "\n").back(), Status(0x96));
    EXPECT_TRUE(Command(0x06).empty());
    EXPECT_TRUE(m->LineBoot()->PostFlashed());
    Output out;
    m->Tick(t0 + 5s, out);
    EXPECT_TRUE(out.empty());  // no log-on in the boot loader
    EXPECT_EQ(Command(0x09), (Output{Frame::Make(Id, {0xD8, m->StatusByte(), 25})}));
    EXPECT_FALSE(m->LineBoot()->Active());
}

TEST_F(LineBoot, RefusesLinesItCannotTake) {
    Start("class=25,addr=5,boot=1");
    EXPECT_EQ(Line(Data + "\n").back(), Status(0x97));  // no pass opened yet
    Command(0x03);
    std::string bad = Data;
    bad.back() = '2';
    EXPECT_EQ(Line(bad + "\n").back(), Status(0x92));
    EXPECT_EQ(Line("S4030000FC\n").back(), Status(0x95));
    // A line sent again from its start after a cut-short attempt is taken whole.
    Chunk("S10700");
    EXPECT_EQ(Line(Data + "\n").back(), Status(0x85));
    EXPECT_EQ(m->LineBoot()->Program(), Data + "\n");
}

TEST_F(LineBoot, AnnouncesItselfAtStartAndAnswersNothingElse) {
    m = MakeModule("class=25,addr=5,boot=1");
    Output out;
    m->Start(t0, out);
    EXPECT_EQ(out, (Output{Status(0x99)}));
    EXPECT_TRUE(Send(Id | 1, {0x10, 0x00}).empty());  // a module request goes unanswered
}

TEST_F(LineBoot, FaultSwitches) {
    Start("class=25,addr=5,boot=1,bootdrop=1,bootcorrupt=2,bootreject=3,bootstatus=0x93,bootrejects=2");
    Command(0x03);
    EXPECT_EQ(Chunk("S10700"), Output{});  // line 1: first echo lost, once
    EXPECT_EQ(Line(Data + "\n").front(), Echo("S10700"));
    Output corrupt = Chunk("S10700");  // line 2: one character of the echo changed, once
    EXPECT_EQ(corrupt, (Output{Echo("S10701")}));
    EXPECT_EQ(Line(Data + "\n").back(), Status(0x85));
    EXPECT_EQ(Line(Data + "\n").back(), Status(0x93));  // line 3: two attempts refused
    EXPECT_EQ(Line(Data + "\n").back(), Status(0x93));
    EXPECT_EQ(Line(Data + "\n").back(), Status(0x85));

    Start("class=25,addr=5,bootfail=mute");
    EXPECT_TRUE(Command(0x00).empty());
    EXPECT_TRUE(m->LineBoot()->Active());
    EXPECT_TRUE(Chunk("S10700").empty());
}

TEST_F(LineBoot, ClassFortyThreeAnswersOnThePoll) {
    Start("class=43,addr=5");
    EXPECT_TRUE(Command(0x00).empty());
    EXPECT_EQ(Send(Id | 1, {0x15, 0x00}), (Output{Status(0x81)}));
    Command(0x03);
    EXPECT_EQ(Line(Data + "\n").back(), Echo("\n"));
    EXPECT_EQ(Send(Id | 1, {0x15, 0x00}), (Output{Status(0x85)}));
    EXPECT_TRUE(Send(Id | 1, {0x15, 0x00}).empty());
    EXPECT_EQ(m->LineBoot()->Polls(), 3);
}

TEST(SimCrateBootLoader, ByteWiseBootLoaderIsEnteredOnlyAfterLineCommandsTwoAndSixteen) {
    auto m = MakeModule("class=crate,addr=0,fw=2.05");
    const TimePoint t0 = Clock::now();
    Output out;
    m->Start(t0, out);
    ASSERT_NE(m->Boot(), nullptr);
    EXPECT_EQ(m->LineBoot(), nullptr);
    auto send = [&](std::uint16_t id, std::initializer_list<std::uint8_t> bytes) {
        Output o;
        m->HandleFrame(Frame::Make(id, bytes), t0, o);
        return o;
    };
    send(0x1E0, {0xFC, 0xAA, 0x55});
    EXPECT_FALSE(m->Boot()->Active());
    send(0x000, {0x10});
    send(0x1E0, {0xFC, 0xAA, 0x55});
    EXPECT_FALSE(m->Boot()->Active());  // 16 without 2 before it
    send(0x000, {0x02});
    send(0x000, {0x10});
    send(0x1E0, {0xFC, 0xAA, 0x55});
    ASSERT_TRUE(m->Boot()->Active());
    EXPECT_EQ(send(0x1E1, {0xFC, 0x01}), (Output{Frame::Make(0x1E1, {0xFC, 0x01})}));
    EXPECT_TRUE(send(0x1E0, {0xA7}).empty());  // no register answered in the boot loader

    auto lineWise = MakeModule("class=crate,addr=0,fw=3.01");
    ASSERT_NE(lineWise->LineBoot(), nullptr);
    lineWise->Start(t0, out);
    Output o;
    lineWise->HandleFrame(Frame::Make(0x1E0, {0x15, 0x00}), t0, o);
    EXPECT_EQ(o, (Output{Frame::Make(0x1E1, {0x15, 0x81})}));
}

}  // namespace
