// Form TKFPflash (form object KFPflash): created once at program start, shown and hidden until exit.
//
// "program KFP flash": programs the firmware of a crate controller before release 3 from an
// S-record file over the byte-wise boot-loader protocol, inside its button handler on the GUI
// thread. The controller is addressed by its crate identifier word (line bits and its SUB
// identifier): line commands 2 and 16 on identifier 0 of its line put it in reach of its boot
// loader, the enter frame [FC AA 55] goes to the crate identifier word, boot bytes [FC c] to the
// word + 1, and the controller answers [FC status] from its own identifiers; any other frame on the
// line is no answer. Opened by the crate window.
#pragma once

#include "flash/ByteFlash.h"

#include <cstdint>

class QCheckBox;

class TKFPflash : public flash::ByteFlashDialog {
    Q_OBJECT
public:
    explicit TKFPflash(QWidget* parent = nullptr);

    void SetCrateId(uint16_t id) { crateId_ = id; }
    uint16_t GetCrateId() const { return crateId_; }

    // [v] to identifier 0 of the crate's line, then 200 ms.
    void SendLineCommand(uint8_t value);
    // [FC AA 55] to the identifier word.
    void EnterBootLoader(uint16_t id);
    // [FC c] to the crate identifier word + 1; with wait, the status the controller answers, or
    // after 1001 polls of 1 ms "CAN time out!" and c itself. 0 without wait.
    uint8_t SendBootByte(uint16_t crateId, uint8_t c, uint8_t wait);

    void FormClose() override { entered_ = 0; }

    QCheckBox* FlashFailed = nullptr;

protected:
    void Run() override;
    // Unless the controller was left in its boot loader, line command 16 lets it go on.
    void RunEnded() override;

private:
    // A [FC s] frame from the crate's own identifiers on its line: true with *status.
    bool CrateAnswer(uint8_t* status);

    uint16_t crateId_ = 0;
    uint8_t entered_ = 0;
};

extern TKFPflash* KFPflash;
