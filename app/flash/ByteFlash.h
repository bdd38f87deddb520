// The frame of the two byte-wise update dialogs that run inside their button handler on the GUI
// thread (TKPVflash for a module, TKFPflash for a crate controller): their controls and the steps of
// a run they share. A run blocks the GUI thread and paints the dialog itself after each change; the
// dialog cannot close during it.
#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QSize;
class QToolButton;

namespace flash {

struct HexFile;
struct HexRecord;

class ByteFlashDialog : public QDialog {
    Q_OBJECT
public:
    // Handlers.
    virtual void FormActivate();
    void OpenBtnClick();
    void Button1Click();
    void CloseBtnClick() { reject(); }
    virtual void FormClose() {}

    // Set when the streaming has reached the file's last record.
    uint8_t GetFinished() const { return finished_; }

    QLabel* lname = nullptr;
    QLabel* fname = nullptr;
    QLabel* Message = nullptr;
    QLabel* Addr = nullptr;
    QLabel* Address = nullptr;
    QLabel* status = nullptr;
    QLabel* leng = nullptr;
    QLabel* Length = nullptr;
    QLabel* data_ = nullptr;
    QLabel* Data = nullptr;
    QToolButton* OpenBtn = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* CloseBtn = nullptr;
    QProgressBar* ProgressBar1 = nullptr;

    void done(int result) override;

protected:
    // top: the first row of controls; the others follow it.
    ByteFlashDialog(QWidget* parent, const char* objectName, const QString& caption, const QSize& size, int top,
                    int progressWidth);

    // The run, and what follows every run before the close button comes back.
    virtual void Run() = 0;
    virtual void RunEnded() {}

    // Steps of a run.
    void Show(const char* text);     // Message, painted at once
    void ShowRed(const char* text);  // the same in red
    // The chosen file, checked in full; false (fname red, or the reason shown) when it cannot be used.
    bool LoadFile(HexFile* hex);
    // Up to `tries` ready requests (ask sends one and gives the status), `pauseMs` before each:
    // true on "ready" (and on "no programming voltage" with acceptNoVfp).
    bool ReadyLoop(int tries, int pauseMs, const char* first, const char* later, const std::function<uint8_t()>& ask,
                   bool acceptNoVfp);
    // The erase command (erase sends it and gives the status), its texts and the 2000 ms after it:
    // true when the module reports "erased".
    bool Erase(const std::function<uint8_t()>& erase);
    // Streams a record, showing each character, its last index and its address; the "S9" record sets
    // the finished mark and calls lastRecord.
    void Stream(const HexRecord& record, const std::function<void(uint8_t c, bool wait)>& send,
                const std::function<void()>& lastRecord);
    // The status of a record: false when it ends the run ("not programmed", "no programming
    // voltage"); "programmed" calls programmed; "accepted" steps the progress bar.
    bool RecordStatus(uint8_t status, const std::function<void()>& programmed);
    // After a record: with "programmed" or the last record read, Button1 goes and true is returned.
    bool Completed(uint8_t status);

    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

    uint8_t finished_ = 0;
    bool running_ = false;
};

}  // namespace flash
