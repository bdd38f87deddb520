// Simulated modules of this process behind the recording driver: every frame the program hands
// to the driver reaches the modules, and a request is answered by the module whose reply carries
// the request's identifier (bit 0 cleared) and command byte, on a clock the test moves.
#pragma once

#include "module_factory.h"
#include "support/RecordingDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class SimulatedModules {
public:
    explicit SimulatedModules(RecordingDriver& driver) : driver_(driver) {
        driver_.SetResponder([this](const SentFrame& f) { return Respond(f); });
    }
    // A module from an hvsim module description ("class=0,addr=5,...").
    hvsim::SimModule& Add(const std::string& spec) {
        std::string error;
        auto config = hvsim::ModuleConfig::Parse(spec, &error);
        EXPECT_TRUE(config) << error;
        auto module = hvsim::CreateModule(*config, &error);
        EXPECT_TRUE(module) << error;
        hvsim::Output out;
        module->Start(now, out);
        hvsim::SimModule& m = *module;
        modules_[m.Address()] = std::move(module);
        return m;
    }
    // A module whose log-on the program has answered: it takes requests from the start.
    hvsim::SimModule& AddLoggedOn(const std::string& spec) {
        hvsim::SimModule& m = Add(spec);
        hvsim::Output out;
        m.HandleFrame(hvsim::Frame::Make(m.Identifier(), {0xD8, 0x01}), now, out);
        return m;
    }
    hvsim::SimModule& At(int address) { return *modules_.at(address); }
    // The module of a family, after it has been handed what was written meanwhile.
    template <class Family>
    Family& At(int address) {
        Sync();
        return dynamic_cast<Family&>(*modules_.at(address));
    }
    // Hands the frames written since the last request to the modules (writes are not answered).
    void Sync() {
        const std::vector<SentFrame> sent = driver_.Sent();
        if (sent.size() < fed_) fed_ = 0;
        for (size_t i = fed_; i < sent.size(); ++i)
            if (sent[i].call == Call::Write) Deliver(sent[i]);
        fed_ = sent.size();
    }
    void Advance(std::chrono::milliseconds ms) { now += ms; }
    // After the recording driver forgot what was sent.
    void Reset() { fed_ = 0; }
    // The frames written (not requests) since the last ClearSent, once the modules have taken them.
    std::vector<SentFrame> Writes() {
        Sync();
        return driver_.Sent(Call::Write);
    }
    // The modules take what was sent, then the driver forgets it.
    void ClearSent() {
        Sync();
        driver_.ClearSent();
        Reset();
    }

    hvsim::TimePoint now = hvsim::Clock::now();
    // The time text of every answer.
    std::string replyTime = "12:00:00.000";

private:
    std::optional<ScriptedReply> Respond(const SentFrame& request) {
        const std::vector<SentFrame> sent = driver_.Sent();
        if (sent.size() < fed_) fed_ = 0;
        for (size_t i = fed_; i + 1 < sent.size(); ++i)
            if (sent[i].call == Call::Write) Deliver(sent[i]);
        fed_ = sent.size();
        for (const hvsim::Frame& f : Deliver(request))
            if (f.id == ((request.id & 0x7FF) & ~1u) && f.len >= 1 && !request.data.empty() &&
                f.data[0] == request.data[0])
                return ScriptedReply{std::vector<uint8_t>(f.data.begin(), f.data.begin() + f.len), replyTime};
        return std::nullopt;
    }
    hvsim::Output Deliver(const SentFrame& s) {
        hvsim::Frame f;
        f.id = s.id & 0x7FF;
        f.len = static_cast<uint8_t>(std::min<size_t>(s.data.size(), 8));
        std::copy(s.data.begin(), s.data.begin() + f.len, f.data.begin());
        hvsim::Output out;
        for (auto& [address, m] : modules_) m->HandleFrame(f, now, out);
        return out;
    }

    RecordingDriver& driver_;
    std::map<int, std::unique_ptr<hvsim::SimModule>> modules_;
    size_t fed_ = 0;
};
