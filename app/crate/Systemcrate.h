// Form TCrateContr (form object CrateContr, "KFP crate monitoring unit"): the operator watches one
// crate: twice a second its supplies, temperatures with fan stages, status word, identifier and
// power state; alarms arrive in the comment line. The tool bar chooses another crate (crate list),
// switches the crate's power supplies on and off (switching off removes the crate's modules from
// the registry and closes their windows), resets the status word, shows serial number and release,
// resets a single module remotely, starts the crate-controller firmware update and takes the
// access codes. Owns the program's one TCrate. Created once at program start, shown and hidden.
#pragma once

#include <QDialog>

#include <cstdint>
#include <memory>
#include <vector>

#include "bus/Cancom.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QToolButton;
class TCrate;
class VclTimer;

class TCrateContr : public QDialog {
    Q_OBJECT
public:
    explicit TCrateContr(QWidget* parent = nullptr);
    ~TCrateContr() override;

    // The registry that the switch-off prunes and the flash dialog receives (not owned).
    void SetCommunicator(TCANComunicator* registry) { communicator_ = registry; }
    // The registry the window works on: the one passed, unless the main window has replaced its
    // registry since (a reconnection frees the old one); then the main window's current one.
    TCANComunicator* GetCommunicator() const;
    TCrate* GetCrate() const { return crate_; }

    // Whether the crate's firmware release (read now) is 3 or more.
    bool IsNewFirmware();
    // The lowest address block above `lower` among the crates of CrateLBox whose supplies are on;
    // 0x240 when there is none. Reads each listed crate's power state; the crate identifier is
    // restored afterwards.
    uint16_t NextCrateBlock(uint16_t lower);

    uint8_t FirstActivation() const { return firstActivation_; }
    uint8_t CrateLost() const { return crateLost_; }
    // Registry entries taken out by a switch-off: kept alive, because windows and dialogs that the
    // switch-off did not close may still hold their models.
    const std::vector<std::unique_ptr<TCANComunicator::ModList>>& RemovedEntries() const { return removed_; }

    // ----- handlers -----
    void FormCreate();
    void FormActivate();
    void FormDeactivate();
    void FormClose();
    void FormDestroy();
    void CrateParamRefreshTimer();
    // Returns true when the key was taken (not passed on to the edit).
    bool StatusKeyDown(int key);
    void ToolButton1Click();   // switch on
    void ToolButton2Click();   // switch off
    void ToolButton3Click();   // exit
    void ToolButton6Click();   // choose another crate
    void ToolButton7Click();   // flash programming
    void ToolButton8Click();   // password
    void ToolButton10Click();  // release
    void ToolButton11Click();  // reset status
    void ToolButton13Click();  // remote module reset

    // ----- controls (names as on the form) -----
    QLineEdit* Vcc24 = nullptr;
    QLineEdit* Vcc5 = nullptr;
    QLineEdit* Vbat = nullptr;
    QLineEdit* T1 = nullptr;
    QLineEdit* T2 = nullptr;
    QLineEdit* T3 = nullptr;
    QLineEdit* FanBP = nullptr;
    QLineEdit* FanPS = nullptr;
    QLineEdit* Status = nullptr;
    QLabel* CID = nullptr;
    QLabel* CrateStatus = nullptr;
    QLabel* Comment = nullptr;
    QListWidget* CrateLBox = nullptr;
    VclTimer* CrateParamRefresh = nullptr;
    QToolButton* ToolButton1 = nullptr;
    QToolButton* ToolButton2 = nullptr;
    QToolButton* ToolButton3 = nullptr;
    QToolButton* ToolButton6 = nullptr;
    QToolButton* ToolButton7 = nullptr;
    QToolButton* ToolButton8 = nullptr;
    QToolButton* ToolButton10 = nullptr;
    QToolButton* ToolButton11 = nullptr;
    QToolButton* ToolButton13 = nullptr;

    void done(int result) override;

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void ShowPowerState(uint8_t on);
    // The commands that address the crate (power, status word, release, remote reset, flash) are
    // offered only while a crate is known; the last two also need their access codes.
    void OfferCrateCommands();
    // Remote request on 0x7E8, up to 10 tries; then the answer and every further scan answer
    // pending on the line go into CrateLBox. False when no try was answered.
    bool ScanIntoList();
    void PruneRegistry(uint16_t lower, uint16_t upper);

    TCrate* crate_ = nullptr;
    TCANComunicator* communicator_ = nullptr;
    uint8_t firstActivation_ = 1;
    uint8_t crateLost_ = 0;
    bool flashAccess_ = false;
    bool resetAccess_ = false;
    std::vector<std::unique_ptr<TCANComunicator::ModList>> removed_;
};

extern TCrateContr* CrateContr;

// The crate-list text of an identifier: " %2x", a blank and the identifier in lower-case
// hexadecimal, right-aligned in two places (0x1E0 gives " 1e0", 0xA gives "  a").
QString CrateIdText(uint16_t id);
// Reads a crate-list text back: hexadecimal digits from the second character on; the first
// character that is no hexadecimal digit ends the number (0 when there is none).
uint16_t CrateIdFromListText(const QString& text);
