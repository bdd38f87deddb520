#include "bus/Cancom.h"

#include "bus/CCommunication.h"
#include "bus/ModelBinding.h"
#include "bus/CancomFamilies.h"
#include "models/CHVMod24f.h"
#include "models/KeptMessages.h"
#include "platform/Clock.h"
#include "platform/OperatorDialogs.h"

#include <algorithm>
#include <cstring>

uint8_t InsertionMode = 0;

namespace {

constexpr uint8_t LogOnCommand = 0xD8;

// Classes whose entry is not refused in service mode (they only set the insertion mode).
bool KeptInServiceMode(uint8_t c) {
    switch (c) {
    case 21: case 23: case 24: case 25: case 26: case 27: case 28: case 38: case 39: case 40:
    case 41: case 42: case 44: case 52: case 53: case 60: case 61: case 70: case 71: case 90:
        return true;
    default:
        return false;
    }
}

// The number a name carries after its first blank; false when the name has no blank or no number.
bool NumberOf(const QString& name, int* number) {
    const int blank = name.indexOf(QLatin1Char(' '));
    if (blank < 0) return false;
    bool ok = false;
    const int n = name.mid(blank + 1).trimmed().toInt(&ok);
    if (!ok) return false;
    *number = n;
    return true;
}

QString TwoDigits(int address) { return QString::asprintf("%02d", address & 0x3F); }

// Which of its model references an entry holds (-1 for none).
int ModelClassOf(const TCANComunicator::ModList& e) {
    const void* models[] = {e.mod8Std, e.mod16Std, e.modIOStd, e.mod24SHP, e.mod244SHP, e.modNIMStd, e.modNIMHP, e.mod24f};
    for (int i = 0; i < 8; ++i)
        if (models[i]) return i;
    return -1;
}

// The standard colours of the forms.
const QColor Blue(0, 0, 255);
const QColor Red(255, 0, 0);
const QColor Green(0, 128, 0);
const QColor Yellow(255, 255, 0);
const QColor Maroon(128, 0, 0);

}  // namespace

// ----- device class table ------------------------------------------------------------------------

DeviceClassInfo DeviceClassOf(uint8_t c) {
    switch (c) {
    case 0: case 1: case 2: case 3: case 6: case 13:
        return {"KPV ", false, false};
    case 4: case 5: case 8: case 254:
        return {"FJU ", false, false};
    case 7:
        return {"KPV ", true, false};
    case 10: case 11:
        return {"NIM ", false, false};
    case 12:
        return {"ZPV ", false, false};
    case 20:
        return {"YFR ", false, true};
    case 29:
        return {"YFT ", false, true};
    case 22: case 23:
        return {"ZLM ", false, true};
    case 30: case 31: case 32: case 35: case 36: case 37:
        return {"KPZ ", true, true};
    case 21: case 24: case 25: case 26: case 27: case 28: case 38: case 39: case 40: case 41:
    case 42: case 43: case 44: case 50: case 52: case 53: case 60: case 61: case 70: case 71: case 90:
        return {"KPZ ", true, true};
    default:
        return {"", false, false};
    }
}

bool IsModuleLogOn(uint16_t id, const uint8_t* buffer) {
    return buffer[0] == 3 && buffer[1] == LogOnCommand && (id & 0x200) != 0;
}

bool PopPendingBootMessage(uint16_t* id, uint8_t* buffer, char* time) {
    std::lock_guard<std::mutex> hold(PendingBootMessagesLock);
    for (PendingBootMessage& slot : PendingBootMessages) {
        if (!slot.used) continue;
        *id = slot.identifier;
        const uint8_t length = slot.message[0] > 8 ? 8 : slot.message[0];
        buffer[0] = length;
        std::memcpy(buffer + 1, slot.message + 1, length);
        std::memcpy(time, slot.time, sizeof slot.time);
        time[sizeof slot.time - 1] = '\0';
        slot.used = 0;
        return true;
    }
    return false;
}

namespace {
// The next log-on a model's drain set aside (KeptMessages.h): its identifier word and message.
bool PopKeptModuleLogOn(uint16_t* id, uint8_t* buffer) {
    KeptMessage kept;
    while (PopKeptLogOn(&kept)) {
        if (!IsModuleLogOn(kept.id, kept.message.bytes)) continue;
        *id = kept.id;
        std::memcpy(buffer, kept.message.bytes, sizeof kept.message.bytes);
        return true;
    }
    return false;
}
}  // namespace

int CompareModuleNames(const TCANComunicator::ModList& a, const TCANComunicator::ModList& b) {
    return QString::localeAwareCompare(a.name, b.name);
}

// ----- entries -----------------------------------------------------------------------------------

TCANComunicator::ModList::ModList(uint16_t id, uint8_t c, bool* accepted, const RegistryHost& host,
                                  bool announce)
    : idWord(id), deviceClass(c) {
    *accepted = true;
    families::CreateModel(*this, c);
    if (!DeviceClassOf(c).krlp) return;

    // Insertion-mode rule of the KRLP classes. Without the service switch, a module of the service
    // classes 20 and 29 outside the service address 63 is taken as any other module: refusing it
    // would keep it off the map for good while it logs on again and again.
    const bool address63 = (id & 0x3F8) == 0x3F8;
    if (host.ServiceSwitch() && !address63) {
        InsertionMode = 4;
        if (!KeptInServiceMode(c)) {
            if (announce) families::SendServiceMessage({0xE0, 0x04});
            *accepted = false;
        }
    } else {
        InsertionMode = (!host.ServiceSwitch() && !((c == 20 || c == 29) && address63)) ? 0 : 4;
    }
}

TCANComunicator::ModList::~ModList() {
    const void* model = Model();
    UnbindModelEverywhere(model);
    families::DeleteModel(*this);
}

const void* TCANComunicator::ModList::Model() const { return families::ModelOf(*this); }

int TCANComunicator::ModList::Address() const {
    if (!Model()) return -1;
    return (families::ModuleCanId(*this) >> 3) & 0x3F;
}

void TCANComunicator::ModList::LogOff() { families::SetLogOn(*this, 0); }

// ----- registry ----------------------------------------------------------------------------------

TCANComunicator::TCANComunicator(RegistryHost* host) : host_(host) { host_->SwitchReadStatTimerOn(); }

TCANComunicator::~TCANComunicator() {
    while (!entries_.empty()) {
        std::unique_ptr<ModList> entry = std::move(entries_.front());
        entries_.erase(entries_.begin());
        if (loggedOff_) continue;
        LogOffWithFarewell(*entry);
        entry.reset();
        platform::WaitMs(10);
    }
}

void TCANComunicator::LogOffEveryModule() {
    if (loggedOff_) return;
    for (const auto& entry : entries_) {
        LogOffWithFarewell(*entry);
        platform::WaitMs(10);
    }
    loggedOff_ = true;
}

namespace {
// A pending insertion mode is cleared, then the module gets its time to go.
void LeaveInsertionMode() {
    if (InsertionMode != 0) {
        families::SendServiceMessage({0xE0, 0x00});
        InsertionMode = 0;
    }
    platform::WaitMs(100);
}
}  // namespace

void TCANComunicator::LogOffWithFarewell(ModList& entry) {
    entry.LogOff();
    LeaveInsertionMode();
}

void TCANComunicator::Farewell(std::unique_ptr<ModList> entry) {
    LeaveInsertionMode();
    entry.reset();
}

void TCANComunicator::RemoveEntry(ModList* entry, bool farewell) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [entry](const auto& e) { return e.get() == entry; });
    if (it == entries_.end()) return;
    std::unique_ptr<ModList> owned = std::move(*it);
    entries_.erase(it);
    if (farewell)
        Farewell(std::move(owned));
    else
        owned.reset();
}

std::unique_ptr<TCANComunicator::ModList> TCANComunicator::DetachEntry(int index) {
    if (index < 0 || index >= Count()) return nullptr;
    std::unique_ptr<ModList> owned = std::move(entries_[static_cast<std::size_t>(index)]);
    entries_.erase(entries_.begin() + index);
    return owned;
}

TCANComunicator::ModList* TCANComunicator::FindByName(const QString& name) const {
    for (const auto& e : entries_)
        if (e->name == name) return e.get();
    return nullptr;
}

bool TCANComunicator::ProcessLogOns() {
    if (!CanDriver) return false;
    const uint16_t line = host_->CanLine();
    uint16_t id = static_cast<uint16_t>(line << 12);
    uint8_t buffer[9] = {};
    char time[20] = "00:00:00.000";
    char status[64] = {};
    CanDriver->GetCanStatus(static_cast<uint8_t>(line), status);
    platform::WaitMs(1);

    bool logOn = false;
    if (std::strcmp(status, "ILLHW") != 0 && std::strcmp(status, "BUSHEAVY") != 0) {
        // Log-ons that a model's drain met first, then the driver's lists.
        logOn = PopKeptModuleLogOn(&id, buffer);
        if (!logOn) {
            bool taken = CanDriver->ReadfCan(&id, buffer, time) != 0;
            if (!taken) {
                id = static_cast<uint16_t>(line << 12);
                taken = CanDriver->ReadfBuff(&id, buffer, time) != 0;
            }
            if (taken) {
                logOn = IsModuleLogOn(id, buffer);
                // A boot-loader announcement is kept for the hand-over and the firmware update.
                if (!logOn) KeepIfWanted(id, buffer, time);
            }
        }
    }

    if (!logOn) {
        if (host_->BusStatusText() == QLatin1String("ILLHW")) {
            host_->SetLogOnTimerEnabled(false);
            const platform::Answer a = platform::MessageBox(
                QStringLiteral("Please, close the program Hevoran and select via Windows Control Panel the "
                               "corresponding CAN-Hardware!"),
                QStringLiteral("Illegal CAN hardware found"), platform::Buttons::OkCancel);
            if (a == platform::Answer::Ok)
                host_->CloseMainWindow();
            else
                host_->SetLogOnTimerEnabled(true);
        }
        return false;
    }
    return HandleLogOns(id, buffer[2], buffer[3]);
}

bool TCANComunicator::HandleLogOns(uint16_t id, uint8_t status, uint8_t deviceClass) {
    const uint16_t line = host_->CanLine();
    for (;;) {
        bool accepted = true;
        auto entry = std::make_unique<ModList>(id, deviceClass, &accepted, *host_, !refused_.contains(id));
        insertionModeCopy = InsertionMode;
        if (!accepted) {
            refused_.insert(id);
            return false;  // discarded without a further message
        }
        refused_.erase(id);

        SetUpModel(*entry, id, status, deviceClass);
        entry->cursor = entries_.empty() ? 1 : 0;

        // A later log-on with the same number replaces the entry (only the numbers are compared).
        std::unique_ptr<ModList> replaced;
        int number = 0;
        if (NumberOf(entry->name, &number)) {
            for (auto it = entries_.begin(); it != entries_.end(); ++it) {
                int other = 0;
                if (NumberOf((*it)->name, &other) && other == number) {
                    replaced = std::move(*it);
                    entries_.erase(it);
                    // The keyboard cursor stays on the module's place.
                    if (replaced->cursor) entry->cursor = 1;
                    break;
                }
            }
        }

        const ModList& added = *entry;
        entries_.push_back(std::move(entry));
        std::stable_sort(entries_.begin(), entries_.end(),
                         [](const auto& a, const auto& b) { return CompareModuleNames(*a, *b) < 0; });
        if (replaced) {
            // The windows and dialogs that showed the module follow it to the new entry, then the
            // old one goes: unbound everywhere, no log-off, no insertion-mode message.
            const bool sameClass = ModelClassOf(*replaced) == ModelClassOf(added);
            host_->ModuleLoggedOnAgain(
                ModuleReplacement{replaced->Model(), sameClass ? added.Model() : nullptr, added.name});
            replaced.reset();
        } else {
            host_->ModuleLoggedOn(added.Address(), added.name);
        }
        PaintModuleMap(0);

        // Further log-ons waiting in the received list belong to the same step, also those a
        // model's drain set aside from it.
        uint8_t buffer[9] = {};
        char time[20] = "00:00:00.000";
        if (!PopKeptModuleLogOn(&id, buffer)) {
            id = static_cast<uint16_t>(line << 12);
            if (!CanDriver || !CanDriver->ReadfBuff(&id, buffer, time)) break;
            if (!IsModuleLogOn(id, buffer)) {
                KeepIfWanted(id, buffer, time);
                break;
            }
        }
        status = buffer[2];
        deviceClass = buffer[3];
    }
    return true;
}

void TCANComunicator::SetUpModel(ModList& entry, uint16_t id, uint8_t status, uint8_t deviceClass) {
    const int address = (id >> 3) & 0x3F;
    // The prefix (classes 60 and 61 carry theirs without a blank); empty outside the table, or while
    // the family whose name needs bus reads has no model yet.
    const QString prefix = families::LogOn(entry, id, status, deviceClass, host_->FastCommunication());
    if (prefix.isEmpty()) return;
    entry.name = prefix + TwoDigits(address);
}

// ----- module map --------------------------------------------------------------------------------

std::vector<MapLabel> TCANComunicator::BuildModuleMap(int freshStatus, bool* painted) {
    *painted = false;
    std::vector<MapLabel> labels;
    if (entries_.empty() || !host_->GesStatTimerRunning()) return labels;
    *painted = true;
    const bool statusRead = host_->StatusReadFlag();
    const bool fresh = freshStatus == 1 && statusRead;  // GesStatTimer runs here
    const bool service = host_->ServiceSwitch();
    for (const auto& e : entries_) {
        families::Status st;
        if (!families::ReadMapStatus(*e, fresh, freshStatus == 1, service, &st)) continue;
        // The service switch counts every module as good, except one that does not answer.
        const bool good = families::IsGood(st) || (service && st.answers);
        QColor colour;
        if (e->cursor && statusRead)
            colour = good ? Blue : Red;
        else
            colour = good ? Green : Yellow;
        labels.push_back({QPoint(MapX(st.address), MapY(st.address)), e->name, colour});
    }
    return labels;
}

void TCANComunicator::PaintModuleMap(int freshStatus) {
    bool painted = false;
    std::vector<MapLabel> labels = BuildModuleMap(freshStatus, &painted);
    if (painted) host_->ShowModuleMap(std::move(labels));
}

std::vector<MapLabel> TCANComunicator::BuildCachedModuleMap() {
    std::vector<MapLabel> labels;
    const uint16_t flashing = host_->KpzFlashModuleId();
    for (const auto& e : entries_) {
        int address = 0;
        bool good = false;
        if (!families::CachedMapStatus(*e, flashing, &address, &good)) continue;
        QColor colour;
        if (e->cursor || e->selected) {
            colour = Maroon;
            e->selected = 1;
        } else {
            colour = good ? Green : Yellow;
        }
        labels.push_back({QPoint(MapX(address), MapY(address)), e->name, colour});
    }
    return labels;
}

void TCANComunicator::RepaintModuleMap() {
    if (entries_.empty()) return;
    host_->ShowModuleMap(BuildCachedModuleMap());
}
