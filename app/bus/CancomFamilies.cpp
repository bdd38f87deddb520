#include "bus/CancomFamilies.h"

#include "bus/CCommunication.h"
#include "models/CHVMod16Std.h"
#include "models/ModelEnvironment.h"
#include "models/RequestLoop.h"

#include <QString>

#include <cstdlib>

namespace families {

namespace {

using ModList = TCANComunicator::ModList;

// Which family a device class belongs to.
enum class Family { None, Mod16Std, Mod24SHP, ModIOStd, Mod8Std, Mod244SHP, ModNIMStd, ModNIMHP, Mod24f };

Family FamilyOf(uint8_t c) {
    switch (c) {
    case 0: return Family::Mod16Std;
    case 1: case 2: case 3: return Family::Mod24SHP;
    case 4: case 5: case 8: case 254: return Family::ModIOStd;
    case 6: return Family::Mod8Std;
    case 7: return Family::Mod244SHP;
    case 10: case 13: return Family::ModNIMStd;
    case 11: case 12: return Family::ModNIMHP;
    default:
        return DeviceClassOf(c).krlp ? Family::Mod24f : Family::None;
    }
}

// Firmware release text ("2.05") as a number.
double ReleaseNumber(const char* text) { return std::strtod(text, nullptr); }

}  // namespace

// ----- the family rows ---------------------------------------------------------------------------
// Each family completes its row in every function below when its model class exists.

void CreateModel(ModList& entry, uint8_t deviceClass) {
    switch (FamilyOf(deviceClass)) {
    case Family::Mod16Std:
        entry.mod16Std = new CHVMod16Std;
        break;
    // Families whose model class is still to come create no model yet.
    default:
        break;
    }
}

void DeleteModel(ModList& entry) {
    delete entry.mod16Std;
    entry.mod16Std = nullptr;
}

const void* ModelOf(const ModList& entry) {
    if (entry.mod16Std) return entry.mod16Std;
    return nullptr;
}

uint16_t ModuleCanId(const ModList& entry) {
    if (entry.mod16Std) return entry.mod16Std->GetModuleCanId();
    return 0;
}

void SetLogOn(ModList& entry, uint8_t flag) {
    if (entry.mod16Std) entry.mod16Std->SetLogOn(flag);
}

namespace {
template <class Model>
void ClassicLogOn(Model* m, uint16_t id, uint8_t status, uint8_t deviceClass) {
    m->SetModuleId(id);
    m->SetDeviceClass(deviceClass);
    m->StoreModuleStatus(status);
    m->SetLogOn(1);
}
}  // namespace

QString LogOn(ModList& entry, uint16_t id, uint8_t status, uint8_t deviceClass, bool fastCommunication) {
    (void)fastCommunication;
    const DeviceClassInfo info = DeviceClassOf(deviceClass);
    if (entry.mod16Std) {
        ClassicLogOn(entry.mod16Std, id, status, deviceClass);
        return QString::fromLatin1(info.prefix);
    }
    // Without the family's model only names that need no bus read are given.
    if (info.readsNominals) return {};
    return QString::fromLatin1(info.prefix);
}

void SendServiceMessage(std::initializer_list<uint8_t> data) {
    // Identifier 4 of the line takes the service messages to all modules.
    const uint16_t id = static_cast<uint16_t>((models::CanLine() << 12) | 4);
    models::SendWrite(id, models::Message(data));
}

bool ReadMapStatus(const ModList& entry, bool fresh, bool freshFlag, bool service, Status* out) {
    (void)freshFlag;
    (void)service;
    *out = Status{};
    if (CHVMod16Std* m = entry.mod16Std) {
        out->address = (m->GetModuleCanId() >> 3) & 0x3F;
        out->s = fresh ? m->ReadModuleStatus() : m->GetModuleStatus();
        out->mod16 = true;
        out->release = ReleaseNumber(m->ReadModuleInfo().firmware);
        return true;
    }
    return false;
}

bool IsGood(const Status& st) {
    if (st.mod16 && (st.s & 0x65) == 0x65 && st.release >= 2.0) return true;
    if (st.mod16 && (st.s & 0x05) == 0x05 && st.release < 3.0) return true;
    if (!st.mod16 && (st.s & 0x25) == 0x25) return true;
    if (st.krlp && ((st.w >> 8) & 0x25) == 0x25 && (st.e & 0x10) == 0) return true;
    if (st.nim && (st.w & 0x8080) == 0) return true;
    return false;
}

bool CachedMapStatus(const ModList& entry, uint16_t flashingId, int* address, bool* good) {
    (void)flashingId;
    if (CHVMod16Std* m = entry.mod16Std) {
        *address = (m->GetModuleCanId() >> 3) & 0x3F;
        *good = (m->GetModuleStatus() & 0x25) == 0x25;
        return true;
    }
    return false;
}

void ReadGeneralStatus(ModList& entry, const char** safetyWindow, uint8_t* status) {
    *safetyWindow = nullptr;
    *status = 0;
    if (CHVMod16Std* m = entry.mod16Std) {
        *status = m->ReadModuleStatus();
        *safetyWindow = "THV831xxx";
    }
}

}  // namespace families
