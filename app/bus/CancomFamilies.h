// The registry's table of model families: how an entry creates, sets up, reads and frees the model
// of its device class. Each family has one row in CancomFamilies.cpp; a family whose model class
// does not exist yet has an empty row there, and its entries carry only the list name that needs
// no bus read (no model, nothing on the map, no window).
#pragma once

#include "bus/Cancom.h"

#include <cstdint>
#include <initializer_list>

namespace families {

void CreateModel(TCANComunicator::ModList& entry, uint8_t deviceClass);
void DeleteModel(TCANComunicator::ModList& entry);
const void* ModelOf(const TCANComunicator::ModList& entry);
uint16_t ModuleCanId(const TCANComunicator::ModList& entry);
void SetLogOn(TCANComunicator::ModList& entry, uint8_t flag);

// Sets up the model of a fresh entry (identifier, class, status, log-on, nominal reads) and returns
// the list-name prefix (without the address); empty when the entry gets no name.
QString LogOn(TCANComunicator::ModList& entry, uint16_t id, uint8_t status, uint8_t deviceClass,
              bool fastCommunication);

// A service message to identifier 4 of the line through the global service sender.
void SendServiceMessage(std::initializer_list<uint8_t> data);

// What the full painting judges an entry by.
struct Status {
    int address = 0;
    uint8_t s = 0;      // status byte
    uint16_t w = 0;     // status word (NIM, KRLP)
    uint16_t e = 0;     // event word (KRLP)
    bool mod16 = false;
    double release = 0.0;  // firmware release of a 16-channel module
    bool krlp = false;
    bool nim = false;
    bool answers = true;  // false: the module does not answer since the operator's Ignore
};
// Reads (fresh: over the bus) or takes from the cache what the full painting needs; false for an
// entry without a model. freshFlag is the painting's argument (the 8-channel model reads over the
// bus whenever it is 1, regardless of the status-read flag).
bool ReadMapStatus(const TCANComunicator::ModList& entry, bool fresh, bool freshFlag, bool service, Status* out);
// Whether the entry's module answers: false while it counts as not answering since the operator's
// Ignore (true for an entry without a model).
bool ModuleAnswers(const TCANComunicator::ModList& entry);
// Whether the status counts as good; a module that does not answer never does.
bool IsGood(const Status& st);

// The cached repaint's judgement: address and good; false for an entry without a model. A KRLP module
// is read over the bus unless it is the one being programmed (flashingId).
bool CachedMapStatus(const TCANComunicator::ModList& entry, uint16_t flashingId, int* address, bool* good);

// The general status reading of the status timer: reads the entry's status over the bus. When the
// family's window has a safety-loop label, *safetyWindow names that window's form (else null) and
// *status carries the status byte whose bit 2 is the safety loop.
void ReadGeneralStatus(TCANComunicator::ModList& entry, const char** safetyWindow, uint8_t* status);

}  // namespace families
