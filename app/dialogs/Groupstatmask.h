// Form TGroupStatusMask (form object GroupStatusMask): edits a group status word (one bit per
// channel) bit by bit. On every activation the check list shows n unchecked items "chn<n-1>" down
// to "chn0" (item j stands for channel n - 1 - j); the dialog never shows the module's word.
//
// Calling order: set the caption, SetChannelCount, SetListHeight(34) for more than 16 channels,
// show modally; on the result 1 ("&Ok") read the items (or Word()) and write the word. "&Cancel",
// Escape and the close box give 2. The dialog talks to no module.
#pragma once

#include <QDialog>

#include <cstdint>

class QListWidget;
class QPushButton;

class TGroupStatusMask : public QDialog {
    Q_OBJECT
public:
    explicit TGroupStatusMask(QWidget* parent = nullptr);

    static constexpr int ResultOk = 1;
    static constexpr int ResultCancel = 2;

    // Channel count of the next activation (16 after creation; kept until the next call).
    void SetChannelCount(uint8_t n) { channelCount_ = n; }
    uint8_t GetChannelCount() const { return channelCount_; }
    // Check state of item j (false beyond the list).
    bool Checked(int item) const;
    void SetChecked(int item, bool on);
    int ItemCount() const;
    // The word the items stand for: bit n - 1 - j from item j; bits n and above are 0.
    uint32_t Word() const;
    // Height of the check list in the designed pixels of 16 an item row (26: one row of 16 columns;
    // 34: two rows); the list takes as many rows of its font's items. Kept as the last caller left it.
    void SetListHeight(int pixels);

    // Handlers.
    void FormActivate();
    void SetAllClick();
    void ResetAllClick();

    QListWidget* GroupStatCkLBox = nullptr;
    QPushButton* SetAllButton = nullptr;
    QPushButton* ResetAllButton = nullptr;
    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;

    void reject() override;  // "&Cancel", Escape and the close box: result 2

protected:
    void showEvent(QShowEvent* event) override;

private:
    void SizeList();

    uint8_t channelCount_ = 16;
    int rows_ = 1;
};

extern TGroupStatusMask* GroupStatusMask;
