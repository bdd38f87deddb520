// The record files of the channel grid window: one common text file with a line per refresh cycle
// and one file per channel beside it, named after the common file ("run.txt": "runch0.dat",
// "runch1.dat", ...). All are opened for appending; a choice that cannot be opened in full leaves
// none open. The files close when recording stops, before another choice opens, and at exit.
#pragma once

#include "windows/RecordFile.h"

#include <QString>

#include <array>

class KrlpRecordFiles {
public:
    static constexpr int kChannels = 32;

    // The common file: the chosen name, with ".txt" appended when its file name has none.
    static QString CommonName(const QString& chosen);
    // The file of a channel: the common file's name with the first ".txt" of its file name (never
    // of a folder) replaced by "ch", the channel and ".dat".
    static QString ChannelName(const QString& common, int channel);

    // Closes what is open, then opens the common file of the chosen name and the files of
    // channels 0 .. channels - 1. False when one cannot be opened: then none is open and *failed
    // names that file.
    bool Open(const QString& chosen, int channels, QString* failed);
    void Close();
    bool IsOpen() const { return common_.IsOpen(); }
    QString CommonPath() const { return common_.Path(); }
    int ChannelsOpen() const { return channelsOpen_; }

    void WriteCommon(const QString& line) { common_.Write(line); }
    // A channel without an open file writes nothing.
    void WriteChannel(int channel, const QString& line);

private:
    RecordFile common_;
    std::array<RecordFile, kChannels> channels_;
    int channelsOpen_ = 0;
};

// Milliseconds of the day of a time text "H:MM:SS.mmm" or "HH:MM:SS.mmm" (further digits of the
// milliseconds are ignored). Parts that are missing count as 0.
int32_t ParseTimeStamp(const char* text);
