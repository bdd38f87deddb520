/*
 * Writes the measured voltages and currents of the logged-on modules to a file the operator picks,
 * one semicolon-separated line per module and scan. O1Click checks the scan count, opens the file
 * and starts a run, whose thread counts the scans and hands each one to the GUI thread through
 * WriteScanLines. There the registry is walked, a line builder for the module's family reads the
 * channels, and WriteLine stores the result. Runs share a live list and one flag that keeps scans
 * from nesting. A run frees itself after its thread ends, while StopAll ends the remaining ones
 * when the program closes.
 */
#include "shell/MeasDataLogger.h"

#include "bus/CInit.h"
#include "bus/Cancom.h"
#include "models/CHVMod16Std.h"
#include "models/CHVMod24f.h"
#include "platform/Clock.h"
#include "platform/HandOver.h"
#include "platform/OperatorDialogs.h"
#include "platform/ProgramExit.h"
#include "shell/Measurementdata.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace shell {

namespace {

const CInit& Formatter() { return CurrentInit(); }

// The firmware release text ("2.05", "3.07") as a number; digits, a point, digits.
double ReleaseNumber(const char* text, size_t size) {
    // Stops at the first character that fits neither part, so a suffix is ignored and text without
    // a leading digit gives 0. "2.05" becomes 2, then adds 0 * 0.1 and 5 * 0.01. The size bound
    // means the text needs no terminating zero.
    double value = 0.0;
    const char* p = text;
    const char* end = text + size;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) value = value * 10.0 + (*p - '0');
    if (p < end && *p == '.') {
        double scale = 0.1;
        for (++p; p < end && *p >= '0' && *p <= '9'; ++p, scale /= 10.0) value += (*p - '0') * scale;
    }
    return value;
}

// The pause after each channel value: 2 ms, then the rest of the time slice.
void ChannelPause() {
    platform::WaitMs(2);
    platform::YieldSlice();
}

// The last field gets a semicolon too: "a" and "b" give "a;b;" and a line feed.
QByteArray JoinFields(const QStringList& fields) {
    QByteArray line;
    for (const QString& f : fields) {
        line += f.toLatin1();
        line += ';';
    }
    line += '\n';
    return line;
}

// The time field may fill its whole array without a terminating zero, so the length is bounded by
// the array size.
QString TimeText(const char* time, size_t size) {
    return QString::fromLatin1(time, static_cast<qsizetype>(strnlen(time, size)));
}

}  // namespace

// Accepts -1 and 1 to 2147483647, with blanks around the number. The range is checked in 64 bits
// before narrowing, so a larger number is refused rather than wrapped. On false, *count keeps its
// old value.
bool ParseScanCount(const QString& text, int32_t* count) {
    bool ok = false;
    const qlonglong n = text.trimmed().toLongLong(&ok, 10);
    if (!ok || (n < 1 && n != -1) || n > std::numeric_limits<int32_t>::max()) return false;
    *count = static_cast<int32_t>(n);
    return true;
}

void RefuseScanCount() {
    platform::Beep();
    platform::MessageBox(platform::MessageRequest{
        QStringLiteral("The number of scans must be a whole number from 1 to %1, or -1 to scan without end.")
            .arg(std::numeric_limits<int32_t>::max()),
        QStringLiteral("Input value doesn't match!"), platform::Buttons::Ok, platform::Icon::Warning});
}

QString KrlpTypeName(uint8_t deviceClass) {
    switch (deviceClass) {
    case 21: return QStringLiteral("KTZ");
    case 28: return QStringLiteral("KGZ");
    case 40: return QStringLiteral("DORN");
    case 41: return QStringLiteral("DORP");
    case 42: return QStringLiteral("PXU");
    case 43: return QStringLiteral("RUV");
    case 44: return QStringLiteral("NUBE");
    case 50: return QStringLiteral("UQE");
    case 52: return QStringLiteral("SOLVX_ZED");
    case 53:
    case 71: return QStringLiteral("GANTHOR");
    case 90: return QStringLiteral("HYX");
    default: return QStringLiteral("KPZ");
    }
}

// The module address sits in bits 3 to 8 of the identifier, so it ranges from 0 to 63 and fits two
// digits. For 0x228 the shift gives 0x45 and the mask leaves 5, printed as "05".
QString LoggerAddressText(uint32_t requestId) {
    return QString::asprintf("%02u", static_cast<unsigned>((requestId >> 3) & 0x3F));
}

// Line order: a fixed type text, the module name, all voltages, all currents, temperature, time.
// With 16 channels that makes 36 fields.
QByteArray Mod16LoggerLine(CHVMod16Std& m) {
    const CInit& format = Formatter();
    const int cls = m.GetDeviceClass();
    const NominalRecord nominal = m.ReadModuleNominal();
    const ModuleInfoRecord info = m.ReadModuleInfo();
    // A module that never told its channel count still has the family's sixteen.
    const int channels = info.channels >= 1 && info.channels <= CHVChn::ChannelCount ? info.channels : CHVChn::ChannelCount;
    const double vnom = nominal.voltage;
    const double inom = static_cast<double>(nominal.current) * 1e-9;
    // Releases before 3.0 count the current in units of twice the resolution.
    const double currentFactor = ReleaseNumber(info.firmware, sizeof info.firmware) < 3.0 ? 2.0 : 1.0;

    QStringList fields{QStringLiteral("Q3M7R"), QStringLiteral("KPV") + LoggerAddressText(m.GetModuleCanId())};
    // The reads below act on the module's selected channel, which the loops move. The selection is
    // remembered here and put back after the last channel, so that logging doesn't leave the
    // module on another channel.
    const uint8_t cursor = m.GetChannel();
    for (int ch = 0; ch < channels; ++ch) {
        m.SelectChannel(static_cast<uint8_t>(ch));
        const double raw = m.ReadVmeas().value;
        // Raw values count in steps of 1/50000 of the nominal value: with 4000 nominal, a raw
        // 25000 gives 25000 * 4000 * 2e-5 = 2000.
        fields << format.FormatValue('V', vnom, raw * vnom * 2e-5, cls);
        ChannelPause();
    }
    for (int ch = 0; ch < channels; ++ch) {
        m.SelectChannel(static_cast<uint8_t>(ch));
        // For a release such as 2.05 a raw 10000 is doubled to 20000 before the same scaling is
        // applied, which is 40 % of nominal.
        const double raw = m.ReadImeas().value * currentFactor;
        fields << format.FormatValue('C', inom, raw * inom * 2e-5, cls);
        ChannelPause();
    }
    m.SelectChannel(cursor);
    const SuppliesRecord supplies = m.ReadSupplies();
    fields << LoggerTemperatureText(supplies.temperature * 0.1) << TimeText(supplies.time, sizeof supplies.time);
    return JoinFields(fields);
}

QByteArray KrlpLoggerLine(CHVMod24f& m) {
    const CInit& format = Formatter();
    const int cls = m.GetDeviceClass();
    const ModuleInfoRecord info = m.ReadModuleInfo();
    // Only the upper end is limited here; a module that reports no channels gets a line without
    // channel values.
    const int channels = std::min<int>(info.channels, KrlpMaxChannels);
    // The nominal values of the channel under the cursor stand for the whole module.
    const double vnom = std::fabs(m.ReadVnominal().first);
    const double inom = m.ReadInominal().second;
    const std::string type = m.ReadDeviceType();

    QStringList fields{QString::fromLatin1(type.data(), static_cast<qsizetype>(type.size())),
                       KrlpTypeName(m.GetDeviceClass()) + LoggerAddressText(m.GetModuleCanId())};
    const uint8_t cursor = m.GetChannel();
    for (int ch = 0; ch < channels; ++ch) {
        m.SelectChannel(static_cast<uint8_t>(ch));
        // The measured value is passed on as read, unlike in Mod16LoggerLine, where it is a
        // fraction of nominal. The nominal value goes to the formatter only.
        fields << format.FormatValue('V', vnom, m.ReadVmeas().value, cls);
        ChannelPause();
    }
    for (int ch = 0; ch < channels; ++ch) {
        m.SelectChannel(static_cast<uint8_t>(ch));
        fields << format.FormatValue('C', inom, m.ReadImeas().value, cls);
        ChannelPause();
    }
    m.SelectChannel(cursor);
    const ValueCellF temperature = m.ReadTemperature();
    fields << LoggerTemperatureText(temperature.value) << TimeText(temperature.time, sizeof temperature.time);
    return JoinFields(fields);
}

}  // namespace shell

// ----- runs ----------------------------------------------------------------------------------------

namespace {

using Run = THVMainForm::THVRefrMeasDataThread;

std::vector<Run*>& LiveList() {
    static std::vector<Run*> runs;
    return runs;
}

// A scan of some run is on the GUI thread's call stack (a box it opened runs a nested loop).
bool scanning = false;

void EnsureStopAtEnd() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    // A normal end of the message loop, and an end through the exit path.
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { Run::StopAll(); });
    // Both paths may run in one shutdown; the second StopAll then finds only the runs that the
    // first one left in the list.
    platform::AddExitCleanup([] { Run::StopAll(); });
}

}  // namespace

// Takes over the open file, which the run closes itself. A scanCount of -1 means scanning until a
// stop is requested.
THVMainForm::THVRefrMeasDataThread::THVRefrMeasDataThread(int32_t scanCount, std::FILE* file, QString path)
    : scanCount_(scanCount), file_(file), path_(std::move(path)) {
    LiveList().push_back(this);
    EnsureStopAtEnd();
    // The run frees itself on the GUI thread once its thread has ended.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

THVMainForm::THVRefrMeasDataThread::~THVRefrMeasDataThread() {
    if (isRunning()) {
        RequestStop();
        // Serve the scan the thread may be waiting for, so neither side waits for the other.
        while (!wait(2)) QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    }
    // From here the thread no longer runs, so the file and the list entry can be dropped without a
    // scan using them.
    end_.Joined();
    CloseFile();
    auto& live = LiveList();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    // A newer run may already have taken this place in the main window, so the pointer is cleared
    // only if it still names this run.
    if (HVMainForm && HVMainForm->MeasDataRun == this) HVMainForm->MeasDataRun = nullptr;
}

void THVMainForm::THVRefrMeasDataThread::run() {
    int32_t scans = 0;
    // An endless run never counts, so the counter can't overflow. A round that WriteScanLines
    // leaves early counts like a full one.
    while (!done_ && (scanCount_ == -1 || scans < scanCount_)) {
        if (stop_) done_ = 1;
        // Blocks until the GUI thread has finished the scan, so this thread never touches the file
        // while a line is being written.
        platform::RunOnThreadOfAndWait(this, [this] { WriteScanLines(); });
        if (scanCount_ != -1) ++scans;
    }
    done_ = 1;
    CloseFile();
    end_.Ended();
}

void THVMainForm::THVRefrMeasDataThread::CloseFile() {
    if (!file_) return;
    std::fclose(file_);
    // Clearing the pointer lets the destructor call this again after run() has closed the file.
    file_ = nullptr;
}

void THVMainForm::THVRefrMeasDataThread::WriteLine(const QByteArray& line) {
    if (!file_ || writeFailed_) return;
    // Cleared first so that the message can't report an error left by an earlier call. The flush
    // after each line brings a full disk to light at that line.
    errno = 0;
    const bool written = std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), file_) ==
                             static_cast<size_t>(line.size()) &&
                         std::fflush(file_) == 0;
    if (written) return;
    // A full disk or a vanished medium: say so once and end the run; the lines so far stay.
    const QString reason = errno ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("write error");
    // Set before the box opens, because the box runs a nested loop; further calls then return at
    // once and no second box appears.
    writeFailed_ = true;
    RequestStop();
    platform::MessageBox(platform::MessageRequest{
        QStringLiteral("The measurement data file %1 cannot be written (%2). The logging has stopped.")
            .arg(QDir::toNativeSeparators(path_), reason),
        QStringLiteral("Measurement data"), platform::Buttons::Ok, platform::Icon::Error});
}

void THVMainForm::THVRefrMeasDataThread::WriteScanLines() {
    // A scan never runs inside another one (a box opened by a scan runs a nested loop).
    if (scanning) return;
    scanning = true;
    // The global flag blocks scans of every run, while this one marks the run whose method is on
    // the call stack, which StopAll must not delete.
    inScan_ = true;
    const int entries = HVMainForm && HVMainForm->GetCommunicator() ? HVMainForm->GetCommunicator()->Count() : 0;
    for (int i = 0; i < entries; ++i) {
        // Checked before each module, so a stop request takes effect after the current module's
        // line at the latest.
        if (stop_) {
            done_ = 1;
            break;
        }
        // The registry may have changed under a box of an earlier module.
        TCANComunicator* registry = HVMainForm ? HVMainForm->GetCommunicator() : nullptr;
        if (!registry || i >= registry->Count()) break;
        // While a firmware update owns the bus (busy flag) the logger stays off it.
        if (registry->busy) break;
        const TCANComunicator::ModList* entry = registry->Entry(i);
        if (entry->mod16Std) {
            const QByteArray line = shell::Mod16LoggerLine(*entry->mod16Std);
            // A line read while communication was aborted is dropped, and the rest of this round
            // is skipped; the next scan starts again at the first entry.
            if (entry->mod16Std->GetCommState() == CommAborted) break;
            WriteLine(line);
        } else if (entry->mod24f) {
            const QByteArray line = shell::KrlpLoggerLine(*entry->mod24f);
            if (entry->mod24f->GetCommState() == CommAborted) break;
            WriteLine(line);
        }
        platform::WaitMs(10);
    }
    inScan_ = false;
    scanning = false;
}

void THVMainForm::THVRefrMeasDataThread::StopAll() {
    // Works on a copy because each deletion removes the run from the live list.
    const std::vector<Run*> runs = LiveList();
    // All runs are asked to stop before the first is waited for, so their threads wind down side
    // by side.
    for (Run* r : runs) r->RequestStop();
    for (Run* r : runs) {
        // This run's WriteScanLines is still on the call stack and would return into a freed
        // object, so it only gets the stop request.
        if (r->inScan_) continue;
        delete r;  // waits for its thread
    }
}

int THVMainForm::THVRefrMeasDataThread::LiveRuns() { return static_cast<int>(LiveList().size()); }

// ----- menu handlers of the main window --------------------------------------------------------------

void THVMainForm::Measurementdata1Click() {
    if (MeasDataLog) MeasDataLog->exec();
}

void THVMainForm::O1Click() {
    int32_t count = 1;
    // Checked before the file dialog, so a refused count never leads to an emptied file. Without
    // the settings dialog the count stays 1.
    if (MeasDataLog && !shell::ParseScanCount(MeasDataLog->ScanCnt->text(), &count)) {
        shell::RefuseScanCount();
        return;
    }
    const QString path = platform::FileDialog(SaveDialog2);
    if (path.isEmpty()) return;
    errno = 0;
    // This empties an existing file. It happens before the current run is stopped, so a failed
    // open leaves that run going.
    std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "w+");
    if (!file) {
        const QString reason = errno ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("unknown error");
        platform::MessageBox(platform::MessageRequest{
            QStringLiteral("The measurement data file %1 cannot be opened (%2). No logging was started.")
                .arg(QDir::toNativeSeparators(path), reason),
            QStringLiteral("Measurement data"), platform::Buttons::Ok, platform::Icon::Error});
        return;
    }
    // The old run is asked to stop but not waited for; it finishes and frees itself while the new
    // one already holds the pointer.
    if (MeasDataRun && MeasDataRun->Active()) MeasDataRun->RequestStop();
    MeasDataRun = new THVRefrMeasDataThread(count, file, path);
    MeasDataRun->start();
}
