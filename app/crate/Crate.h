// TCrate: the model of one crate controller on the CAN line. It turns every crate item (power
// state, supplies, temperatures with fan stages, status word, device information, bit rate, remote
// module reset) into CAN requests and cached cells, finds crates by a remote request on 0x7E8 and
// drains the crate's unsolicited alarm messages. One request per read: no retry, no pause and no
// "Communication error!" question; a failed read marks its cell invalid and keeps the last value.
//
// The program has exactly one TCrate, owned by the crate monitoring window (TCrateContr).
#pragma once

#include "models/ValueCells.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class QLabel;
class QWidget;

struct CrateStatusRecord {
    uint8_t on = 0;  // 1: the crate's power supplies are on
    int16_t valid = InvalidMark;
    char time[20] = "00:00:00.000";
};

struct CrateTemperatureCell {
    int16_t value = 0;  // degrees Celsius
    uint8_t fan = 0;    // 1: second fan stage
    int16_t valid = InvalidMark;
    char time[20] = "00:00:00.000";
};

struct CrateBitRateRecord {
    uint8_t rate = 0;  // kbit/s
};

// One scan answer: [address, ADC hi lo, EMCY hi lo, SUB hi lo, -]; each identifier field holds the
// identifier shifted left by four bits.
struct CrateScanAnswer {
    uint8_t address = 0;
    uint16_t adc = 0;
    uint16_t emcy = 0;
    uint16_t sub = 0;
};
// Decodes a scan answer; false for anything but a whole answer of eight bytes (buffer: length
// byte, then data).
bool DecodeCrateScanAnswer(const uint8_t* buffer, CrateScanAnswer* out);

// The crate windows' scan: a remote request on (line << 12) | 0x7E8, up to `tries` tries back to
// back; false when none was answered. Otherwise *answers holds the answer and then every further
// scan answer pending on the line (10 ms before each further frame; the library's list first,
// then the driver queue), at most frameLimit frames in all. Frames that are no whole scan answer
// are passed over (log-ons and boot-loader announcements are kept for their readers).
bool CollectCrateScan(int tries, int frameLimit, std::vector<CrateScanAnswer>* answers);

// The firmware release text read as a decimal number ("3.0a" reads as 3).
double CrateReleaseNumber(const char* release);

class TCrate {
public:
    // Identifiers of the crate protocol (line bits are added).
    static constexpr uint16_t kScanId = 0x7E8;
    static constexpr uint16_t kLineCommandId = 0;

    TCrate();
    ~TCrate();
    TCrate(const TCrate&) = delete;
    TCrate& operator=(const TCrate&) = delete;

    void SetCrateId(int16_t id) { *crateId_ = id; }
    int16_t GetCrateId() const { return *crateId_; }
    // (line << 12) | crate identifier.
    uint16_t GetCanId() const;
    // Whether a crate is known: an identifier other than 0, where every crate controller of the
    // line listens to line commands. Without one the model sends no crate request and no write:
    // reads return their cells marked invalid.
    bool HasCrate() const { return (GetCanId() & 0x7FF) != 0; }

    // Remote request on 0x7E8: the identifier word of the answering crate's SUB identifier, 0 when
    // none answered.
    uint16_t ScanCrate();
    uint16_t GetScannedId() const { return *scannedId_; }

    // Takes every pending frame of the line and shows the alarm texts among them.
    void DrainAlarms();

    CrateStatusRecord ReadStatus();
    uint16_t GetAddressBlock() const { return *addressBlock_; }
    ValueCell16 ReadVcc24();
    ValueCell16 ReadVcc5();
    ValueCell16 ReadVbat();
    CrateTemperatureCell ReadTemperatureBP();
    CrateTemperatureCell ReadTemperaturePS();
    CrateTemperatureCell ReadTemperature3();
    ValueCell16 ReadStatusWord();
    ModuleInfoRecord ReadDeviceInfo();

    CrateStatusRecord GetStatus() const { return *status_; }
    ValueCell16 GetStatusWord() const { return *statusWord_; }
    CrateBitRateRecord GetBitRate() const { return *bitRate_; }
    uint8_t GetResetSlot() const { return *resetSlot_; }

    void SetPower(CrateStatusRecord record);
    void SetStatusWord(ValueCell16 cell);
    void SetBitRate(CrateBitRateRecord record);
    void ResetModule(uint8_t slot);
    void SendLineCommand(uint8_t value);

    // Where the model shows its texts: the monitoring window's power-state and comment labels and
    // the window to repaint. Any of them may be null.
    void SetDisplay(QLabel* statusLabel, QLabel* commentLabel, QWidget* window);
    // Called after a switch-on to let the main window's log-on and status timers run again
    // (the default enables them on the main window).
    void SetPowerOnHook(std::function<void()> hook) { powerOnHook_ = std::move(hook); }

    // The alarm text of an alarm byte ("" for none).
    static QString AlarmText(uint8_t code);

private:
    // One read of register `reg`: drain, [0x80 | reg], and the reply when it is at least
    // minLength bytes long and its d0 passes the echo test. False without a usable reply.
    bool Request(uint8_t reg, uint8_t minLength, bool ignoreEchoBit7, CanMessage* reply, char* time);
    ValueCell16 ReadWord(uint8_t reg, ValueCell16& cell);
    CrateTemperatureCell ReadTemperature(uint8_t reg, CrateTemperatureCell& cell);
    void Write(std::initializer_list<uint8_t> data);
    void ShowComment(const QString& text, bool red);
    uint16_t Line() const;

    int16_t* crateId_;
    uint16_t* scannedId_;
    ModuleInfoRecord* info_;
    CrateStatusRecord* status_;
    ValueCell16* vcc24_;
    ValueCell16* vcc5_;
    ValueCell16* vbat_;
    CrateTemperatureCell* tempBP_;
    CrateTemperatureCell* tempPS_;
    CrateTemperatureCell* temp3_;
    CrateBitRateRecord* bitRate_;
    ValueCell16* statusWord_;
    uint16_t* addressBlock_;
    uint8_t* resetSlot_;

    QLabel* statusLabel_ = nullptr;
    QLabel* commentLabel_ = nullptr;
    QWidget* window_ = nullptr;
    std::function<void()> powerOnHook_;
};
