// The line-wise boot-loader link of the KPZ-family modules (the KRLP device classes) and of crate
// controllers from release 3: a firmware file goes as S-record text, one line at a time, in chunks
// of at most six characters that the module echoes; after the last chunk of a line the module
// tells whether it took the line.
//
// Frames (id: the module identifier word, bit 0 clear; a command word goes high byte first):
//   command      host -> id       [15 cc]           00 enter, 03 program, 04 compare, 05 compare
//                                                   after programming, 06 post-flash, 09 restart
//   text chunk   host -> id | 1   [15 00 c1 .. cn]  n = 0 to 6 (n = 0: the class-43 status poll)
//   echo         id -> host       [15 00 c1 .. cn]
//   status       id or id + 1     [15 ss]           0x81 ready, 0x85 line taken, 0x9x refused
//   announcement id + 1           [15 99]           the module waits in its boot loader
// Frames are taken from the driver's received list, then the line's driver queue, then the
// boot-loader messages the KRLP drain set aside; a log-on met there is answered at once.
//
// The link and the procedures below run on an update worker; what they show goes through the
// run's callbacks, which hand it to the GUI thread.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

class KpzBootLink {
public:
    explicit KpzBootLink(uint16_t moduleId);

    // Sends [15 00 + text] (0 to 6 characters) to id | 1; no wait.
    void SendChunk(const QByteArray& text);
    // Sends [15, low byte of the command] to id; no wait.
    void SendCommand(uint16_t command);
    // Up to four read tries, 500 us apart; the first frame found decides: an echo from id gives its
    // text (also kept in EchoText), anything else the empty text.
    QByteArray ReadEcho();
    // One read try (after the class-43 poll for device class 43): 0 nothing, 2 the announcement
    // from id + 1, else the second byte of a two-byte frame from id or id + 1.
    uint16_t ReadStatus();

    void SetDeviceClass(uint8_t deviceClass) { deviceClass_ = deviceClass; }
    uint8_t GetDeviceClass() const { return deviceClass_; }
    uint16_t ModuleId() const { return moduleId_; }
    const QByteArray& EchoText() const { return echo_; }

private:
    enum class Taken { Nothing, LogOn, Frame };
    Taken TakeFrame(uint16_t* id, uint8_t* buffer);

    uint16_t moduleId_;
    QByteArray echo_;
    uint8_t deviceClass_ = 0;
};

namespace flash {

// Command words.
inline constexpr uint16_t KpzEnter = 0x1500;
inline constexpr uint16_t KpzProgram = 0x1503;
inline constexpr uint16_t KpzCompare = 0x1504;
inline constexpr uint16_t KpzCompareAfterProgram = 0x1505;
inline constexpr uint16_t KpzPostFlash = 0x1506;
inline constexpr uint16_t KpzRestart = 0x1509;

inline constexpr uint16_t KpzReady = 0x81;
inline constexpr uint16_t KpzLineTaken = 0x85;
inline constexpr uint16_t KpzAnnounced = 2;
// A status the module refuses a line with.
inline bool KpzRefused(uint16_t status) { return (status & 0x90) == 0x90; }
// "ERROR S19_CHECKSUM" ... for 0x92 to 0x98; empty for any other status.
QString KpzStatusText(uint16_t status);

// How a run enters the boot loader: the single-module run repeats the enter command once on the
// announcement and pauses 1000 ms (1500 ms for class 43) after a read; the run over all modules
// pauses 500 ms and sends the command again after the fifth read.
struct KpzEnterRules {
    bool repeatOnAnnouncement = true;
    int pauseMs = 1000;
    int resendAfterReads = 0;  // 0: never
};
// Sends the enter command and reads the status until 0x81, at most ten reads. *last gets the
// status that ended the loop.
bool EnterKpzBootLoader(KpzBootLink& link, const KpzEnterRules& rules, uint16_t* last);

// What a run does around the transfer of its lines.
enum class LineFailure { EchoTimeOut, Refused, StatusTimeOut };
struct LineRun {
    int echoPolls = 501;           // echo polls per chunk
    int firstPollPauseMs = 0;      // pause before the first echo poll of the whole run
    bool yieldEachPoll = false;    // hardware "SYS TEC USB CAN"
    QString recordMessage;         // shown at the first chunk of a record
    std::function<void(const QString&)> message;
    std::function<void(int colorRef)> messageColor;  // 0 black, 255 red
    std::function<void(const QString&)> address;
    std::function<void()> stepProgress;
    std::function<void(const QByteArray& echo)> echoMatched;       // the compare log; may be empty
    std::function<void(const QString& addressText)> lineEchoed;    // before the status polls; may be empty
    std::function<void(LineFailure)> failureStep;
    std::function<bool()> stopping;  // told to stop: no further attempt of a failed line

    // State across the lines of a run.
    QString addressText;
    bool addressPending = false;
    bool polled = false;
};

// Transfers one line (its line end included) with up to 21 attempts. True when the module took it;
// *lastStatus gets the last status read.
bool TransferLine(KpzBootLink& link, const QByteArray& line, LineRun& run, uint16_t* lastStatus);

// "0x" and up to eight hexadecimal digits, else a decimal number (0 for anything else).
uint32_t ParseNumberText(const QString& text);

}  // namespace flash
