// The main window's measurement-data logger: every 16-channel module (CHVMod16Std) and every KRLP
// module (CHVMod24f) of the registry gives one line per scan in a text file, for a set number of
// scans or without end. A run's worker thread only counts the scans and hands each one to the GUI
// thread, where every bus request and every write to the file happen.
//
// Line of a 16-channel module ("field;" each, no header):
//   Q3M7R; KPVnn; Vmeas of every channel; Imeas of every channel; temperature; time of the supplies answer;
// Line of a KRLP module:
//   device type; type name and nn; Vmeas...; Imeas...; temperature; time of the temperature answer;
#pragma once

#include "platform/HandOver.h"
#include "platform/NumberText.h"
#include "shell/Tavrhvm.h"

#include <QByteArray>
#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <cstdio>

class CHVMod16Std;
class CHVMod24f;

namespace shell {

// The number of scans the operator typed: a whole number from 1 up, or -1 (without end). False
// for anything else (empty, 0, other negative numbers, fractions, trailing text, too large).
bool ParseScanCount(const QString& text, int32_t* count);
// Beep and the box that tells the range of the number of scans.
void RefuseScanCount();

// The number texts of the lines (platform/NumberText.h).
using platform::FixedSignificantText;
using platform::LoggerTemperatureText;
// The type name of a KRLP device class ("KPZ" for the classes without a name of their own).
QString KrlpTypeName(uint8_t deviceClass);
// Module address (bits 3 to 8 of a request identifier) as two decimal digits.
QString LoggerAddressText(uint32_t requestId);

// One line of a module, fields each followed by ";" and a line end; makes the module's requests.
QByteArray Mod16LoggerLine(CHVMod16Std& module);
QByteArray KrlpLoggerLine(CHVMod24f& module);

}  // namespace shell

// One logger run. Frees itself when its thread has ended; the main window keeps a pointer to the
// run it started last, which the run clears when it goes.
class THVMainForm::THVRefrMeasDataThread : public QThread {
public:
    // scanCount: number of scans, -1 without end (anything else below 1 scans nothing). file: the
    // opened output file, taken over and closed when the run ends; null for a run without file.
    THVRefrMeasDataThread(int32_t scanCount, std::FILE* file, QString path);
    ~THVRefrMeasDataThread() override;

    // Asked by a newer run: the next scan ends at its first module, then the run ends.
    void RequestStop() { stop_ = 1; }
    bool StopRequested() const { return stop_ != 0; }
    // Still running (done flag clear).
    bool Active() const { return done_ == 0; }
    int32_t ScanCount() const { return scanCount_; }
    bool HasFile() const { return file_ != nullptr; }

    // One scan of every registry entry, on the GUI thread.
    void WriteScanLines();

    // Asks every run to stop and waits until their threads have ended (program end). A run whose
    // scan is on the call stack (a box opened by that scan) is only asked.
    static void StopAll();
    // Runs whose object still exists.
    static int LiveRuns();

protected:
    void run() override;  // the thread body

private:
    void WriteLine(const QByteArray& line);
    void CloseFile();

    const int32_t scanCount_;
    std::FILE* file_;
    const QString path_;
    std::atomic<uint8_t> done_{0};
    std::atomic<uint8_t> stop_{0};
    bool inScan_ = false;      // GUI thread only
    bool writeFailed_ = false; // GUI thread only
    platform::WorkerEnd end_;  // the thread's writes, seen by the destructor
};
