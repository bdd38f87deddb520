/*
 * Maps a device class to one of eight model families and carries out the registry's work on an
 * entry through that family's model. CreateModel sets one typed pointer in the entry, and the
 * other functions find the family by testing which pointer is set, so an entry must hold at most
 * one model. LogOn then stores identifier and class in the model, and for some families reads
 * nominal voltages to choose the list name. For painting, ReadMapStatus fills a Status that IsGood
 * judges, while CachedMapStatus does both in one step. DeleteModel ends the cycle, after holders
 * of the pointer have let go.
 */
#include "bus/CancomFamilies.h"

#include "bus/CCommunication.h"
#include "models/CHVMod16Std.h"
#include "models/CHVMod244SHP.h"
#include "models/CHVMod24SHP.h"
#include "models/CHVMod8Std.h"
#include "models/CHVModIOStd.h"
#include "models/CHVModNIMHP.h"
#include "models/CHVModNIMStd.h"
#include "models/CHVMod24f.h"
#include "models/ClassicHelpers.h"
#include "models/ModelEnvironment.h"
#include "models/RequestLoop.h"

#include <QString>

#include <cmath>
#include <cstdlib>
#include <optional>

// Built at the first call and kept until the program exits. It belongs to no registry entry, so
// CreateModel and DeleteModel never touch it.
CHVModIOStd& GlobalServiceSender() {
    static CHVModIOStd sender;
    return sender;
}

namespace families {

namespace {

using ModList = TCANComunicator::ModList;

// Which family a device class belongs to.
enum class Family { None, Mod16Std, Mod24SHP, ModIOStd, Mod8Std, Mod244SHP, ModNIMStd, ModNIMHP, Mod24f };

// The classes listed here are settled before the class table is asked; any other class is Mod24f
// when its table row has krlp set, else None. A new class in an existing family needs its case
// here, or it falls to that test.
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
    // The new pointer overwrites the old one without freeing it, so an entry that already has a
    // model must go through DeleteModel first. The entry owns what is created here.
    switch (FamilyOf(deviceClass)) {
    case Family::Mod16Std:
        entry.mod16Std = new CHVMod16Std;
        break;
    case Family::Mod24SHP:
        entry.mod24SHP = new CHVMod24SHP;
        break;
    case Family::ModIOStd:
        entry.modIOStd = new CHVModIOStd;
        break;
    case Family::Mod8Std:
        entry.mod8Std = new CHVMod8Std;
        break;
    case Family::Mod244SHP:
        entry.mod244SHP = new CHVMod244SHP;
        break;
    case Family::ModNIMStd:
        entry.modNIMStd = new CHVModNIMStd;
        break;
    case Family::ModNIMHP:
        entry.modNIMHP = new CHVModNIMHP;
        break;
    case Family::Mod24f:
        entry.mod24f = new CHVMod24f;
        break;
    // Families whose model class is still to come create no model yet.
    default:
        break;
    }
}

// Deleting a null pointer does nothing, so the family need not be known. Setting each pointer to
// null makes a second call harmless and lets ModelOf report that the entry has no model.
void DeleteModel(ModList& entry) {
    delete entry.mod16Std;
    entry.mod16Std = nullptr;
    delete entry.mod24SHP;
    entry.mod24SHP = nullptr;
    delete entry.modIOStd;
    entry.modIOStd = nullptr;
    delete entry.mod8Std;
    entry.mod8Std = nullptr;
    delete entry.mod244SHP;
    entry.mod244SHP = nullptr;
    delete entry.modNIMStd;
    entry.modNIMStd = nullptr;
    delete entry.modNIMHP;
    entry.modNIMHP = nullptr;
    delete entry.mod24f;
    entry.mod24f = nullptr;
}

// The untyped address serves to identify the model, as in the comparisons made by the holders in
// ModelBinding; it must be taken before DeleteModel, which leaves null here.
const void* ModelOf(const ModList& entry) {
    if (entry.mod16Std) return entry.mod16Std;
    if (entry.mod24SHP) return entry.mod24SHP;
    if (entry.modIOStd) return entry.modIOStd;
    if (entry.mod8Std) return entry.mod8Std;
    if (entry.mod244SHP) return entry.mod244SHP;
    if (entry.modNIMStd) return entry.modNIMStd;
    if (entry.modNIMHP) return entry.modNIMHP;
    if (entry.mod24f) return entry.mod24f;
    return nullptr;
}

// An entry without a model gives 0, so callers must not take 0 for a module's identifier.
uint16_t ModuleCanId(const ModList& entry) {
    if (entry.mod16Std) return entry.mod16Std->GetModuleCanId();
    if (entry.mod24SHP) return entry.mod24SHP->GetModuleCanId();
    if (entry.modIOStd) return entry.modIOStd->GetModuleCanId();
    if (entry.mod8Std) return entry.mod8Std->GetModuleCanId();
    if (entry.mod244SHP) return entry.mod244SHP->GetModuleCanId();
    if (entry.modNIMStd) return entry.modNIMStd->GetModuleCanId();
    if (entry.modNIMHP) return entry.modNIMHP->GetModuleCanId();
    if (entry.mod24f) return static_cast<uint16_t>(entry.mod24f->GetModuleCanId());
    return 0;
}

void SetLogOn(ModList& entry, uint8_t flag) {
    if (entry.mod16Std) entry.mod16Std->SetLogOn(flag);
    if (entry.mod24SHP) entry.mod24SHP->SetLogOn(flag);
    if (entry.modIOStd) entry.modIOStd->SetLogOn(flag);
    if (entry.mod8Std) entry.mod8Std->SetLogOn(flag);
    if (entry.mod244SHP) entry.mod244SHP->SetLogOn(flag);
    if (entry.modNIMStd) entry.modNIMStd->SetLogOn(flag);
    if (entry.modNIMHP) entry.modNIMHP->SetLogOn(flag);
    if (entry.mod24f) entry.mod24f->SetLogOn(flag);
}

namespace {
// Works for each model class that has these four setters. Log-on comes last, when identifier,
// class and status are already in the model.
template <class Model>
void ClassicLogOn(Model* m, uint16_t id, uint8_t status, uint8_t deviceClass) {
    m->SetModuleId(id);
    m->SetDeviceClass(deviceClass);
    m->StoreModuleStatus(status);
    m->SetLogOn(1);
}

// A KRLP channel's nominal voltage in whole volts, as the name compares it: none when the channel
// gave no answer or no number; a number beyond the int range counts as the nearest end of it.
std::optional<int> ChannelNominalVolts(const NominalPairCell& cell) {
    // NaN must be sorted out before the conversion, because it has no integer value and the clamp
    // to the int range cannot place it.
    if (cell.valid != ValidMark || std::isnan(cell.first)) return std::nullopt;
    return models::classic::ClampToField<int>(cell.first);
}

// KRLP classes: identifier, class, log-on, and the name from the nominal values.
QString KrlpLogOn(CHVMod24f* m, uint16_t id, uint8_t c, bool fastCommunication, const char* tablePrefix) {
    // These two groups return early: they keep the identifier as given, skip fast communication
    // and read no channels. The first takes its name from the class table without a nominal read,
    // the second needs just the module's nominal voltage.
    switch (c) {
    case 20: case 29: case 22: case 23:
        m->SetModuleId(id);
        m->SetDeviceClass(c);
        m->SetLogOn(1);
        return QString::fromLatin1(tablePrefix);
    case 30: case 31: case 32: case 35: case 36: case 37:
        m->SetModuleId(id);
        m->SetDeviceClass(c);
        m->SetLogOn(1);
        return QString::fromLatin1(m->ReadModuleNominal().voltage >= 60 ? "KPZ " : "KRZ ");
    default:
        break;
    }
    // Bit 9 is set in the identifier of the remaining classes. The address is taken from bits 3 to
    // 8 and does not change: 0x0C8 becomes 0x2C8, and (id >> 3) & 0x3F gives 25 for both.
    m->SetModuleId(static_cast<uint16_t>(id | 0x200));
    m->SetDeviceClass(c);
    m->SetLogOn(1);
    // Switched on before the nominal reads below.
    if (fastCommunication) m->SetFastComm(1);
    const int16_t nominal = m->ReadModuleNominal().voltage;
    const char* prefix = (nominal >= 60 || nominal <= -60) ? "KPZ " : "KRZ ";
    // KWZ when a channel's nominal voltage differs from the one before it; channels that did not
    // answer are left out of the comparison.
    m->SelectChannel(0);
    // Holds the last channel that answered, or nothing until one does. With 500, no answer, 500,
    // 800 the second channel is skipped, the third matches, and 800 against 500 gives KWZ. Once
    // set, KWZ stays, even if later channels agree again.
    std::optional<int> previous = ChannelNominalVolts(m->ReadVnominal());
    const int channels = m->ReadModuleInfo().channels;
    for (int i = 1; i < channels; ++i) {
        m->SelectChannel(static_cast<uint8_t>(i));
        const std::optional<int> v = ChannelNominalVolts(m->ReadVnominal());
        if (!v) continue;
        if (previous && *v != *previous) prefix = "KWZ ";
        previous = v;
    }
    // The 16-channel window's status texts need the device type of a class-21 module: it is read
    // here, once, so that the drain never has to ask for it.
    if (c == 21) m->ReadDeviceType();
    // These classes have fixed names that override the prefix found from the voltages; only the
    // default case uses it.
    switch (c) {
    case 21: return QStringLiteral("KTZ ");
    case 28: return QStringLiteral("KGZ ");
    case 38: case 39: return QStringLiteral("JPZ ");
    case 40: return QStringLiteral("DORN ");
    case 41: return QStringLiteral("DORP ");
    case 42: return QStringLiteral("PXU ");
    case 43: return QStringLiteral("RUV ");
    case 44: return QStringLiteral("NUBE ");
    case 50: return QStringLiteral("UQE ");
    case 52: return QStringLiteral("SOLVX ");
    case 53: case 71: return QStringLiteral("GANTH ");
    case 60: return QStringLiteral("ZLM");
    case 61: return QStringLiteral("KQA");
    case 90: return QStringLiteral("HYX ");
    default: return QString::fromLatin1(prefix);
    }
}
}  // namespace

QString LogOn(ModList& entry, uint16_t id, uint8_t status, uint8_t deviceClass, bool fastCommunication) {
    const DeviceClassInfo info = DeviceClassOf(deviceClass);
    // The branch follows the model that exists in the entry, not the device class, which only
    // supplies the table prefix and is passed on to the model.
    if (entry.mod16Std) {
        ClassicLogOn(entry.mod16Std, id, status, deviceClass);
        return QString::fromLatin1(info.prefix);
    }
    if (entry.mod24SHP) {
        ClassicLogOn(entry.mod24SHP, id, status, deviceClass);
        return QString::fromLatin1(info.prefix);
    }
    if (entry.modIOStd) {
        ClassicLogOn(entry.modIOStd, id, status, deviceClass);
        return QString::fromLatin1(info.prefix);
    }
    if (entry.mod8Std) {
        ClassicLogOn(entry.mod8Std, id, status, deviceClass);
        return QString::fromLatin1(info.prefix);
    }
    if (entry.modNIMStd) {
        ClassicLogOn(entry.modNIMStd, id, status, deviceClass);
        return QString::fromLatin1(info.prefix);
    }
    if (CHVModNIMHP* m = entry.modNIMHP) {
        // No status byte is stored for this family.
        m->SetModuleId(id);
        m->SetDeviceClass(deviceClass);
        m->SetLogOn(1);
        return QString::fromLatin1(info.prefix);
    }
    if (CHVMod244SHP* m = entry.mod244SHP) {
        // The name follows the nominal voltages, read before the module is logged on: KPV from
        // 60 V up, else KRV; KWV when a channel's nominal voltage differs from the module's.
        m->SetModuleId(id);
        m->SetDeviceClass(deviceClass);
        m->StoreModuleStatus(status);
        const int16_t moduleVolts = m->ReadModuleNominal().voltage;
        QString prefix = QString::fromLatin1(moduleVolts >= 60 ? "KPV " : "KRV ");
        const uint8_t channels = m->ReadModuleInfo().channels;
        // Each channel is compared with the module's value, not with its neighbour as in
        // KrlpLogOn. A 60 V module with channels at 60, 60 and 30 starts as KPV and ends as KWV.
        // The last channel stays selected afterwards.
        for (uint8_t i = 0; i < channels; ++i) {
            m->SelectChannel(i);
            if (m->ReadChannelNominal().voltage != moduleVolts) prefix = QStringLiteral("KWV ");
        }
        m->SetLogOn(1);
        return prefix;
    }
    if (entry.mod24f) return KrlpLogOn(entry.mod24f, id, deviceClass, fastCommunication, info.prefix);
    // Without the family's model only names that need no bus read are given.
    if (info.readsNominals) return {};
    return QString::fromLatin1(info.prefix);
}

void SendServiceMessage(std::initializer_list<uint8_t> data) {
    // Identifier 4 of the line takes the service messages to all modules.
    const CanMessage message = models::Message(data);
    GlobalServiceSender().SendService(message.bytes);
}

bool ModuleAnswers(const ModList& e) {
    // Only CommIgnored counts as not answering; a model in any other communication state is still
    // read by the map functions.
    auto answers = [](const auto* m) { return m->GetCommState() != CommIgnored; };
    if (e.mod16Std) return answers(e.mod16Std);
    if (e.mod8Std) return answers(e.mod8Std);
    if (e.mod24SHP) return answers(e.mod24SHP);
    if (e.mod244SHP) return answers(e.mod244SHP);
    if (e.modIOStd) return answers(e.modIOStd);
    if (e.modNIMStd) return answers(e.modNIMStd);
    if (e.modNIMHP) return answers(e.modNIMHP);
    if (e.mod24f) return answers(e.mod24f);
    return true;
}

namespace {

// The Status is reset first, so fields a family does not fill keep their defaults, and IsGood
// relies on that. On a false return only those defaults are left.
bool ReadStatusOfModel(const ModList& entry, bool fresh, bool freshFlag, bool service, Status* out) {
    (void)freshFlag;
    (void)service;
    *out = Status{};
    if (CHVMod16Std* m = entry.mod16Std) {
        // The address is the six bits from bit 3 up, so it lies between 0 and 63: identifier 0x0C8
        // gives 25.
        out->address = (m->GetModuleCanId() >> 3) & 0x3F;
        out->s = fresh ? m->ReadModuleStatus() : m->GetModuleStatus();
        out->mod16 = true;
        out->release = ReleaseNumber(m->ReadModuleInfo().firmware);
        return true;
    }
    if (CHVMod8Std* m = entry.mod8Std) {
        out->address = (m->GetModuleCanId() >> 3) & 0x3F;
        out->s = freshFlag ? m->ReadModuleStatus() : m->GetModuleStatus();
        return true;
    }
    if (CHVMod24SHP* m = entry.mod24SHP) {
        out->address = (m->GetModuleCanId() >> 3) & 0x3F;
        out->s = fresh ? m->ReadModuleStatus() : m->GetModuleStatus();
        return true;
    }
    if (CHVModIOStd* m = entry.modIOStd) {
        out->address = (m->GetModuleCanId() >> 3) & 0x3F;
        // Bit 2, the safety loop, is forced on for this family so that it cannot fail the 0x25
        // test in IsGood: 0x21 becomes 0x25 and passes, while 0x01 becomes 0x05 and fails.
        out->s = static_cast<uint8_t>((fresh ? m->ReadModuleStatus() : m->GetModuleStatus()) | 4);
        return true;
    }
    if (CHVMod244SHP* m = entry.mod244SHP) {
        out->address = (m->GetModuleCanId() >> 3) & 0x3F;
        out->s = fresh ? m->ReadModuleStatus() : m->GetModuleStatus();
        return true;
    }
    if (CHVModNIMStd* m = entry.modNIMStd) {
        out->address = (m->GetModuleCanId() >> 3) & 0x3F;
        // Only one of the two fields is filled. From the cache, w stays 0 and therefore passes the
        // NIM test in IsGood, whatever the status byte says.
        if (fresh)
            out->w = m->ReadChannelStatus();
        else
            out->s = m->GetModuleStatus();
        out->nim = true;
        return true;
    }
    if (CHVModNIMHP* m = entry.modNIMHP) {
        out->address = (m->GetModuleCanId() >> 3) & 0x3F;
        if (fresh)
            out->w = m->ReadChannelStatus();
        else
            out->s = m->GetModuleStatus();
        out->nim = true;
        return true;
    }
    if (CHVMod24f* m = entry.mod24f) {
        out->address = (m->GetModuleCanId() >> 3) & 0x3F;
        out->krlp = true;
        // In service mode nothing is read; w stays 0 and IsGood returns false. Otherwise the
        // status word is read even when fresh is false.
        if (!service) {
            out->w = m->ReadModuleStatus();
            // Classes 20 and 29 are not asked for an event word; e stays 0, which leaves their
            // verdict to the status word alone.
            if (m->GetDeviceClass() != 20 && m->GetDeviceClass() != 29) out->e = m->ReadModuleEventStatus();
        }
        return true;
    }
    return false;
}

}  // namespace

bool ReadMapStatus(const ModList& entry, bool fresh, bool freshFlag, bool service, Status* out) {
    // A module that does not answer is not read for the picture (the status readings try it); it
    // is painted as not good.
    if (!ModuleAnswers(entry)) {
        *out = Status{};
        // The address comes from the entry here, not from the model's identifier; a negative one
        // means there is no place to paint, and the result is false.
        out->address = entry.Address();
        out->answers = false;
        return out->address >= 0;
    }
    return ReadStatusOfModel(entry, fresh, freshFlag, service, out);
}

bool IsGood(const Status& st) {
    if (!st.answers) return false;
    // The two release ranges overlap. At release 2.05 either rule will do, so 0x05 is enough; from
    // 3.0 up only the first applies, and 0x25 fails because bit 6 is missing.
    if (st.mod16 && (st.s & 0x65) == 0x65 && st.release >= 2.0) return true;
    if (st.mod16 && (st.s & 0x05) == 0x05 && st.release < 3.0) return true;
    if (!st.mod16 && (st.s & 0x25) == 0x25) return true;
    // The high byte of the word is tested for the same bits as a classic status byte: 0x2500 is
    // good unless bit 4 of the event word is set.
    if (st.krlp && ((st.w >> 8) & 0x25) == 0x25 && (st.e & 0x10) == 0) return true;
    if (st.nim && (st.w & 0x8080) == 0) return true;
    return false;
}

namespace {

bool CachedStatusOfModel(const ModList& entry, uint16_t flashingId, int* address, bool* good) {
    // The firmware release plays no part here: 0x25 is enough for every 16-channel module, unlike
    // in IsGood.
    if (CHVMod16Std* m = entry.mod16Std) {
        *address = (m->GetModuleCanId() >> 3) & 0x3F;
        *good = (m->GetModuleStatus() & 0x25) == 0x25;
        return true;
    }
    auto classic = [&](auto* m) {
        *address = (m->GetModuleCanId() >> 3) & 0x3F;
        *good = (m->GetModuleStatus() & 0x25) == 0x25;
        return true;
    };
    if (entry.mod24SHP) return classic(entry.mod24SHP);
    if (CHVModIOStd* m = entry.modIOStd) {
        *address = (m->GetModuleCanId() >> 3) & 0x3F;
        *good = ((m->GetModuleStatus() | 4) & 0x25) == 0x25;
        return true;
    }
    if (entry.mod8Std) return classic(entry.mod8Std);
    if (entry.mod244SHP) return classic(entry.mod244SHP);
    // NIM modules count as good on the cached map.
    if (entry.modNIMStd) {
        *address = (entry.modNIMStd->GetModuleCanId() >> 3) & 0x3F;
        *good = true;
        return true;
    }
    if (entry.modNIMHP) {
        *address = (entry.modNIMHP->GetModuleCanId() >> 3) & 0x3F;
        *good = true;
        return true;
    }
    // A flashingId of 0 means no module is being programmed. Bit 0 is masked on both sides, so
    // 0x2C9 matches a module at 0x2C8. The matching module gets status 0 and fails the test
    // without a bus read.
    if (CHVMod24f* m = entry.mod24f) {
        *address = (m->GetModuleCanId() >> 3) & 0x3F;
        // The module being programmed is not asked; it counts as not good.
        const bool flashing = flashingId != 0 && (m->GetModuleCanId() & 0xFFFE) == (flashingId & 0xFFFE);
        // The same byte of the status word as the full painting judges (the high byte).
        const uint8_t s = flashing ? 0 : static_cast<uint8_t>(m->ReadModuleStatus() >> 8);
        *good = (s & 0x25) == 0x25;
        return true;
    }
    return false;
}

}  // namespace

bool CachedMapStatus(const ModList& entry, uint16_t flashingId, int* address, bool* good) {
    // A module that does not answer is not read and not good, whatever its last status said.
    if (!ModuleAnswers(entry)) {
        *address = entry.Address();
        *good = false;
        return *address >= 0;
    }
    return CachedStatusOfModel(entry, flashingId, address, good);
}

// Does not ask ModuleAnswers first, so a module marked as ignored is tried again here. The IO, NIM
// and KRLP branches drop the value they read, and the caller gets null and 0. The form names are
// string literals and must not be freed.
void ReadGeneralStatus(ModList& entry, const char** safetyWindow, uint8_t* status) {
    *safetyWindow = nullptr;
    *status = 0;
    if (CHVMod16Std* m = entry.mod16Std) {
        *status = m->ReadModuleStatus();
        *safetyWindow = "THV831xxx";
    } else if (CHVMod24SHP* m = entry.mod24SHP) {
        *status = m->ReadModuleStatus();
        *safetyWindow = m->GetDeviceClass() == 3 ? "THV832xx3" : "THV832xxx";
    } else if (CHVMod8Std* m = entry.mod8Std) {
        *status = m->ReadModuleStatus();
        *safetyWindow = "THV833xxx";
    } else if (CHVMod244SHP* m = entry.mod244SHP) {
        *status = m->ReadModuleStatus();
        *safetyWindow = "THV834xxx";
    } else if (entry.modIOStd) {
        entry.modIOStd->ReadModuleStatus();
    } else if (entry.modNIMStd) {
        entry.modNIMStd->ReadChannelStatus();
    } else if (entry.modNIMHP) {
        entry.modNIMHP->ReadChannelStatus();
    }
    if (CHVMod24f* m = entry.mod24f) m->ReadModuleStatus();
}

}  // namespace families
