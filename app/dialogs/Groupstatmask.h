// Form TGroupStatusMask (form object GroupStatusMask): edits a 16-bit group status word bit by
// bit. On every activation the check list shows n unchecked items "chn<n-1>" down to "chn0"
// (item j stands for channel n - 1 - j); the caller sets the caption, shows the dialog modally
// (OK returns 1) and reads the check states of items 0 to n - 1.
#pragma once

#include <QDialog>

#include <cstdint>

class QListWidget;
class QPushButton;

class TGroupStatusMask : public QDialog {
    Q_OBJECT
public:
    explicit TGroupStatusMask(QWidget* parent = nullptr);

    void SetChannelCount(uint8_t n) { channelCount_ = n; }
    uint8_t GetChannelCount() const { return channelCount_; }
    // Check state of item j (false beyond the list).
    bool Checked(int item) const;
    void SetChecked(int item, bool on);
    int ItemCount() const;

    // Handlers.
    void FormActivate();
    void SetAllClick();
    void ResetAllClick();

    QListWidget* GroupStatCkLBox = nullptr;
    QPushButton* SetAllButton = nullptr;
    QPushButton* ResetAllButton = nullptr;
    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    uint8_t channelCount_ = 16;
};

extern TGroupStatusMask* GroupStatusMask;
