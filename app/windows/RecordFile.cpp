/*
 * Keeps at most one append-mode text file open and registers its closing with the program's exit
 * hook until Close removes it. Every write is flushed at once, so finished lines do not wait in
 * the buffer.
 */
#include "windows/RecordFile.h"

#include "platform/ProgramExit.h"

#include <limits>

RecordFile::~RecordFile() { Close(); }

bool RecordFile::Open(const QString& path) {
    Close();
    auto f = std::make_unique<QFile>(path);
    if (!f->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) return false;
    file_ = std::move(f);
    exitCleanup_ = platform::AddExitCleanup([this] { Close(); });
    return true;
}

void RecordFile::Close() {
    if (!file_) return;
    if (exitCleanup_ >= 0) platform::RemoveExitCleanup(exitCleanup_);
    exitCleanup_ = -1;
    file_->close();
    file_.reset();
}

void RecordFile::Write(const QString& text) {
    if (!file_) return;
    file_->write(text.toLatin1());
    file_->flush();
}

bool RecordFile::Due(uint32_t ticks, int32_t intervalMs, int timerIntervalMs) {
    if (intervalMs == 0 || timerIntervalMs <= 0) return false;
    // 1000 ms on a 60 ms timer is due from 16 ticks; an interval shorter than the timer divides to
    // 0 and is due every cycle.
    return ticks >= static_cast<uint32_t>(intervalMs / timerIntervalMs);
}

bool RecordFile::ParseIntervalSeconds(const QString& text, int32_t* intervalMs) {
    bool ok = false;
    const qlonglong seconds = text.trimmed().toLongLong(&ok, 10);
    // Tested before the multiplication: 2147483 s still fits as 2147483000 ms, 2147484 s would
    // overflow.
    if (!ok || seconds < 0 || seconds > std::numeric_limits<int32_t>::max() / 1000) return false;
    *intervalMs = static_cast<int32_t>(seconds * 1000);
    return true;
}
