// A driver table for tests: a CCommunication whose entry points record every frame the program
// hands to the driver and answer requests from a script. Install() makes it the current table
// (CanDriver); the destructor puts the previous table back.
//
//     RecordingDriver driver;                  // installs itself
//     driver.Answer({0x80, 0x12, 0x34});       // next request is answered with [80 12 34]
//     driver.NoAnswer(5);                      // the five requests after it get no answer
//     driver.QueueBuffered(0x028, {0xC0, 0x00, 0x40});   // ReadfBuff will return this event
//     model.ReadVmeas();
//     EXPECT_EQ(driver.Sent(), (std::vector<SentFrame>{{Call::WriteRead, 0x0209, {0x81}}}));
//
// Requests without a scripted reply are answered by the responder (when set) or get no answer.
// Only one RecordingDriver exists at a time (the entry points are plain functions).
#pragma once

#include "bus/CCommunication.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

enum class Call { Write, WriteRead, WriteReadRTR, WriteReadOpen, LogOnOff };

struct SentFrame {
    Call call = Call::Write;
    uint16_t id = 0;             // identifier word as passed (line in bits 12 to 15)
    std::vector<uint8_t> data;   // data bytes (length = size); LogOnOff: {flag}
    std::string timeIn;          // the time text the caller passed
    bool operator==(const SentFrame& o) const { return call == o.call && id == o.id && data == o.data; }
};
std::ostream& operator<<(std::ostream& os, const SentFrame& f);

struct ScriptedReply {
    std::vector<uint8_t> data;  // data bytes; the length byte is data.size()
    std::string time = "11:22:33.444";
};

struct PendingMessage {
    uint16_t id = 0;
    std::vector<uint8_t> data;
    std::string time = "10:00:00.000";
};

class RecordingDriver {
public:
    RecordingDriver();
    ~RecordingDriver();
    RecordingDriver(const RecordingDriver&) = delete;
    RecordingDriver& operator=(const RecordingDriver&) = delete;

    CCommunication& Table() { return table_; }

    // ----- script -----
    void Answer(std::vector<uint8_t> data, std::string time = "11:22:33.444");
    void NoAnswer(int count = 1);
    // Answers requests for which no reply is scripted (nullopt: no answer).
    void SetResponder(std::function<std::optional<ScriptedReply>(const SentFrame&)> responder);
    // Called after every plain write (Write2Can), e.g. to queue what a module sends in return.
    void SetWriteListener(std::function<void(const SentFrame&)> listener);
    void QueueBuffered(uint16_t id, std::vector<uint8_t> data, std::string time = "10:00:00.000");  // ReadfBuff
    void QueueReceived(uint16_t id, std::vector<uint8_t> data, std::string time = "10:00:00.000");  // ReadfCan
    void SetBusStatus(std::string text) { busStatus_ = std::move(text); }
    // Time text that Write2Can writes back as the send time.
    void SetSendTime(std::string time) { sendTime_ = std::move(time); }

    // ----- what happened -----
    std::vector<SentFrame> Sent() const;
    // Frames of one call kind only.
    std::vector<SentFrame> Sent(Call call) const;
    int RequestCount() const;  // WriteRead* calls
    int DrainReads() const { return drainReads_; }  // ReadfBuff and ReadfCan calls
    int StatusQueries() const { return statusQueries_; }
    std::vector<uint8_t> StatusLines() const { return statusLines_; }
    // Lines released with ReInitCanSystem, in call order.
    std::vector<uint16_t> ReleasedLines() const;
    void ClearSent();
    size_t PendingCount() const;

    // Entry points (public for the table).
    static RecordingDriver* current;
    std::optional<ScriptedReply> NextReply(const SentFrame& request);
    bool TakePending(std::deque<PendingMessage>& queue, uint16_t* id, uint8_t* buffer, char* time);
    void Record(SentFrame frame);

    mutable std::mutex lock_;
    std::deque<std::optional<ScriptedReply>> script_;
    std::function<std::optional<ScriptedReply>(const SentFrame&)> responder_;
    std::function<void(const SentFrame&)> writeListener_;
    std::deque<PendingMessage> buffered_;
    std::deque<PendingMessage> received_;
    std::vector<SentFrame> sent_;
    std::string busStatus_ = "OK";
    std::string sendTime_ = "09:08:07.006";
    int drainReads_ = 0;
    int statusQueries_ = 0;
    std::vector<uint8_t> statusLines_;
    std::vector<uint16_t> releasedLines_;

private:
    CCommunication table_;
    CCommunication* previous_ = nullptr;
};
