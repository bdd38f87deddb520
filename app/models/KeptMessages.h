// Messages that a model's drain meets but does not own, kept for their readers.
//
// The drains of the models read every pending frame of the line before each request. Two kinds of
// frames in there belong to someone else and must not be lost:
//  - log-on messages [D8 status class] (first data byte 0xD8, data length 3 or more, not an answer
//    on bank B): the registry's log-on scan reads them with PopKeptLogOn before it asks the driver;
//  - boot-loader announcements [FC 07 ...] and [15 99 ...]: the firmware update reads them with
//    PopKeptBootMessage after the driver's own lists.
// Every other frame a drain does not use is dropped as before.
//
// The queue is bounded (KeptMessageLimit entries per kind); when a kind is full, further frames
// of that kind are dropped. Oldest first. A module repeats its log-on until it is answered: a
// log-on equal to one that is kept already (same identifier and data) is not kept again, so that
// a waiting module is kept once and the registry takes its log-on once.
// Safe to use from the GUI thread and a firmware-update worker at the same time (a small lock).
#pragma once

#include "models/ValueCells.h"

#include <cstddef>
#include <cstdint>

struct KeptMessage {
    uint16_t id = 0;     // identifier word as the driver returned it (line in bits 12 to 15)
    CanMessage message;  // data length and data bytes
    char time[20] = "00:00:00.000";
};

inline constexpr std::size_t KeptMessageLimit = 32;

bool IsLogOnMessage(uint16_t id, const uint8_t* buffer);
bool IsBootAnnouncement(const uint8_t* buffer);

// Keeps the frame when it is of a kept kind; returns true when it was kept.
bool KeepIfWanted(uint16_t id, const uint8_t* buffer, const char* time);

bool PopKeptLogOn(KeptMessage* out);
// Whether a log-on is kept from the module that the request identifier addresses (same line and
// address; the kind bits are not compared): that module waits for its log-on to be answered.
bool LogOnKeptFrom(uint16_t requestId);
bool PopKeptBootMessage(KeptMessage* out);
std::size_t KeptLogOnCount();
std::size_t KeptBootMessageCount();
void ClearKeptMessages();
