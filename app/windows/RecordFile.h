// The measurement file of a control window: opened for appending as text, written one line per
// due refresh cycle as plain text (never used as a format), closed when recording stops.
#pragma once

#include <QFile>
#include <QString>

#include <cstdint>
#include <memory>

class RecordFile {
public:
    RecordFile() = default;
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // Opens the file for appending (created when missing). A file that cannot be opened leaves
    // the window without a record file; false then.
    bool Open(const QString& path);
    void Close();
    bool IsOpen() const { return file_ != nullptr; }
    QString Path() const { return file_ ? file_->fileName() : QString(); }
    // Appends the text as it is; nothing happens without an open file.
    void Write(const QString& text);

    // Whether a line is due at the end of a cycle: ticks counted since the last line reach
    // interval / timer interval (integer division). An interval of 0 never writes.
    static bool Due(uint32_t ticks, int32_t intervalMs, int timerIntervalMs);

    // The record interval typed in whole seconds: false (interval unchanged) for a text that is
    // not a whole number of seconds from 0 up to the largest interval that fits in milliseconds.
    static bool ParseIntervalSeconds(const QString& text, int32_t* intervalMs);

private:
    std::unique_ptr<QFile> file_;
    int exitCleanup_ = -1;  // closes the file when the program ends through the exit hook
};
