// Form TCrateWin (form object CrateWin, "Connected crates which has been scanned!"): lists the
// crates that answer a remote request on the CAN line and lets the operator choose the crate that
// the crate monitoring window watches. Behind access codes it opens the DBT/NMT dialog for the
// selected crate and changes the bit rate of the crates. Works through the monitoring window's
// TCrate and a service-message sender of its own. Created once at program start, shown and hidden.
#pragma once

#include "models/CHVModIOStd.h"

#include <QDialog>

class QLabel;
class QListWidget;
class QToolButton;
class TCrate;
class VclTimer;

class TCrateWin : public QDialog {
    Q_OBJECT
public:
    explicit TCrateWin(QWidget* parent = nullptr);

    // ----- handlers -----
    void FormCreate();
    // The scan: line command 2, the lists emptied, up to 10 remote requests on 0x7E8 and every
    // answer listed once, in ascending order of the SUB identifier. Also run by the DBT/NMT
    // dialog's Exit.
    void FormActivate();
    void FormClose();
    void Timer1Timer();
    void CListBoxSUBIDClick();
    void ToolButton1Click();  // DBT/NMT
    void ToolButton2Click();  // password
    void ToolButton4Click();  // exit
    void ToolButton5Click();  // bit rate

    // ----- controls (names as on the form) -----
    QListWidget* CListBoxSUBID = nullptr;
    QListWidget* CListBoxAddr = nullptr;
    QListWidget* CListBoxADCID = nullptr;
    QListWidget* CListBoxEMCYID = nullptr;
    QLabel* Label2 = nullptr;
    VclTimer* Timer1 = nullptr;
    QToolButton* ToolButton1 = nullptr;
    QToolButton* ToolButton2 = nullptr;
    QToolButton* ToolButton4 = nullptr;
    QToolButton* ToolButton5 = nullptr;

    void done(int result) override;

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    TCrate* Crate() const;
    void ClearLists();

    CHVModIOStd sender_;  // bit-rate service messages on identifier 4
};

extern TCrateWin* CrateWin;

// The identifier a crate-list row stands for (its SUB text read back).
uint16_t CrateIdFromText(const QString& text);
