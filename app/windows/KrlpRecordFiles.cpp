/*
 * Derives the names of a set of record files, opens and closes them together, and turns time texts
 * into milliseconds. Open builds each name through CommonName and ChannelName. When one file fails
 * it calls Close, so a caller finds the whole set open or none of it.
 */
#include "windows/KrlpRecordFiles.h"

#include <algorithm>

#include <cstring>

namespace {

const QString kText = QStringLiteral(".txt");

// Where the file name starts: after the last folder separator.
qsizetype FileNameStart(const QString& path) {
    // Without a separator both searches give -1, and the name starts at 0.
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return slash + 1;
}

}  // namespace

QString KrlpRecordFiles::CommonName(const QString& chosen) {
    if (chosen.indexOf(kText, FileNameStart(chosen)) >= 0) return chosen;
    return chosen + kText;
}

QString KrlpRecordFiles::ChannelName(const QString& common, int channel) {
    QString name = common;
    // The search skips the folders: "a.txt/run.txt" with channel 3 gives "a.txt/runch3.dat".
    const qsizetype at = name.indexOf(kText, FileNameStart(name));
    const QString suffix = QStringLiteral("ch%1.dat").arg(channel);
    if (at < 0) return name + suffix;
    return name.replace(at, kText.size(), suffix);
}

bool KrlpRecordFiles::Open(const QString& chosen, int channels, QString* failed) {
    Close();
    const QString common = CommonName(chosen);
    if (!common_.Open(common)) {
        if (failed) *failed = common;
        return false;
    }
    // The count is limited to the size of channels_; a negative count opens just the common file.
    channels = std::clamp(channels, 0, kChannels);
    for (int i = 0; i < channels; ++i) {
        const QString name = ChannelName(common, i);
        if (!channels_[static_cast<size_t>(i)].Open(name)) {
            Close();
            if (failed) *failed = name;
            return false;
        }
    }
    channelsOpen_ = channels;
    return true;
}

void KrlpRecordFiles::Close() {
    common_.Close();
    for (RecordFile& f : channels_) f.Close();
    channelsOpen_ = 0;
}

void KrlpRecordFiles::WriteChannel(int channel, const QString& line) {
    if (channel >= 0 && channel < kChannels) channels_[static_cast<size_t>(channel)].Write(line);
}

// "9:05:07.25" gives 9 * 3600 + 5 * 60 + 7 = 32707 seconds and 200 + 50 milliseconds, so 32707250.
// At most 32 characters are looked at, and a null text gives 0.
int32_t ParseTimeStamp(const char* text) {
    if (!text) return 0;
    const size_t n = strnlen(text, 32);
    const char* end = text + n;
    const char* first = static_cast<const char*>(std::memchr(text, ':', n));
    const char* last = nullptr;
    const char* point = nullptr;
    for (const char* p = text; p < end; ++p) {
        if (*p == ':') last = p;
        if (*p == '.') point = p;
    }
    auto digit = [&](const char* p) { return p >= text && p < end && *p >= '0' && *p <= '9' ? *p - '0' : -1; };
    // The one or two digits before a separator.
    auto number = [&](const char* sep) {
        if (!sep) return 0;
        const int ones = digit(sep - 1);
        if (ones < 0) return 0;
        const int tens = digit(sep - 2);
        return (tens < 0 ? 0 : tens * 10) + ones;
    };
    const int hours = number(first);
    // With a single colon, first and last are the same place, which already gave the hours.
    const int minutes = last && last != first ? number(last) : 0;
    const int seconds = number(point);
    int ms = 0;
    if (point) {
        const int weights[3] = {100, 10, 1};
        for (int i = 0; i < 3; ++i) {
            const int d = digit(point + 1 + i);
            if (d < 0) break;
            ms += d * weights[i];
        }
    }
    return ((hours * 60 + minutes) * 60 + seconds) * 1000 + ms;
}
