// The module registry of the connected CAN line: one entry per module that logged on, each with
// the model object of its device class, kept sorted by list name; the log-on scan step that
// fills it and the two painters of the module map.
//
// The registry reaches the main window only through RegistryHost, so that it can be driven by a
// test without the program's forms; the program's host is made of the main window by the GUI
// (MakeMainFormRegistryHost, app/shell/Surroundings.h) and handed over by the start-up connection.
#pragma once

#include <QColor>
#include <QPoint>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

class CHVMod8Std;
class CHVMod16Std;
class CHVModIOStd;
class CHVMod24SHP;
class CHVMod244SHP;
class CHVModNIMStd;
class CHVModNIMHP;
class CHVMod24f;

// Line-wide insertion mode: 0 normal, 6 live insertion, 3 and 4 service states.
extern uint8_t InsertionMode;

// The global service sender: the entries' insertion-mode messages go through its SendService.
CHVModIOStd& GlobalServiceSender();


// One text of the module map, in client coordinates of the main window.
struct MapLabel {
    QPoint pos;
    QString text;
    QColor colour;
};

// Position of module address a (0 to 63) on the map, in client pixels.
inline int MapX(int address) { return (address % 8) * 70 + 100; }
inline int MapY(int address) { return (address / 8) * 30 + 40; }

// A module that logged on again where it was registered (a restart, or a new simulator after a
// communication error): its entry was replaced by a new one with a new model. The old model is
// freed right after the host has heard of it.
struct ModuleReplacement {
    const void* oldModel = nullptr;
    const void* newModel = nullptr;  // the new entry's model when it is of the old one's class, else null
    QString name;                    // the new entry's list name
};

// What the registry needs of the main window and the CAN hardware dialog.
class RegistryHost {
public:
    virtual ~RegistryHost() = default;
    virtual void SwitchReadStatTimerOn() = 0;       // ReadStatTimer on
    virtual void SetLogOnTimerEnabled(bool on) = 0;  // LogOnTimer
    virtual bool GesStatTimerRunning() const = 0;   // GesStatTimer enabled
    virtual bool StatusReadFlag() const = 0;        // set by the first status reading
    virtual QString BusStatusText() const = 0;      // the text of StatLabel3
    virtual void CloseMainWindow() = 0;             // the program's normal exit
    virtual uint16_t CanLine() const = 0;           // TCAN_HW_Dialog::GetCanLine
    virtual bool FastCommunication() const = 0;     // "Fast communication mode" checked
    virtual bool ServiceSwitch() const = 0;         // third argument is "qax"
    virtual uint16_t KpzFlashModuleId() const = 0;  // TKPZFlash::GetModuleId
    // Takes a finished map. May be called from a firmware-update worker: the host then hands the
    // list to the GUI thread (queued), it never touches widgets from the worker.
    virtual void ShowModuleMap(std::vector<MapLabel> labels) = 0;
    // A module logged on again: the windows and dialogs that showed it follow it to its new model,
    // or say that it went away. Without this the old model is only let go of when it is freed.
    virtual void ModuleLoggedOnAgain(const ModuleReplacement&) {}
    // A module logged on that the registry did not hold (also every module that logs on into the
    // new registry of a reconnection): a window left open through the reconnection takes it again.
    virtual void ModuleLoggedOn(int /*address*/, const QString& /*name*/) {}
};

class TCANComunicator {
public:
    class ModList {
    public:
        // Creates the model of the device class and applies the insertion-mode rule; *accepted
        // becomes false when the entry is refused (service mode). A refused module is told to go
        // into service mode ([E0 04]) only when `announce` is set.
        ModList(uint16_t idWord, uint8_t deviceClass, bool* accepted, const RegistryHost& host,
                bool announce = true);
        // Unbinds the model everywhere and frees it; no bus traffic.
        ~ModList();
        ModList(const ModList&) = delete;
        ModList& operator=(const ModList&) = delete;

        // The model object as an opaque pointer (null for a device class outside the table).
        const void* Model() const;
        // Address on the map, from the model's identifier; -1 without a model.
        int Address() const;
        // Logs the module off (SetLogOn 0) through its model.
        void LogOff();

        QString name;
        uint8_t cursor = 0;
        uint8_t selected = 0;
        CHVMod8Std* mod8Std = nullptr;
        CHVMod16Std* mod16Std = nullptr;
        CHVModIOStd* modIOStd = nullptr;
        CHVMod24SHP* mod24SHP = nullptr;
        CHVMod244SHP* mod244SHP = nullptr;
        CHVModNIMStd* modNIMStd = nullptr;
        CHVModNIMHP* modNIMHP = nullptr;
        CHVMod24f* mod24f = nullptr;

        // What the log-on said (kept for windows and dialogs; no bus traffic).
        uint16_t idWord = 0;
        uint8_t deviceClass = 0;
    };

    // Switches the host's ReadStatTimer on. The host must outlive the registry.
    explicit TCANComunicator(RegistryHost* host);
    // Logs every module off, in list order, with the farewell of each entry (about n x 110 ms).
    ~TCANComunicator();
    TCANComunicator(const TCANComunicator&) = delete;
    TCANComunicator& operator=(const TCANComunicator&) = delete;

    // Logs every module off, in list order, as the destructor does, but keeps the entries and their
    // models (one of them may be in the middle of a request); the destructor then logs none off
    // again.
    void LogOffEveryModule();

    // One scan step: true when a log-on was handled; false when none was found, or as soon as a
    // log-on of the step was refused.
    bool ProcessLogOns();

    // The module map: full painting (may read fresh status over the bus; draws nothing while the
    // general status timer is stopped) and cached repaint (status from the models' caches, KRLP
    // modules read over the bus); each hands a finished list of labels to the host.
    void PaintModuleMap(int freshStatus);
    void RepaintModuleMap();

    // Builds the labels without handing them over (used by the two painters; tests read it).
    std::vector<MapLabel> BuildModuleMap(int freshStatus, bool* painted);
    std::vector<MapLabel> BuildCachedModuleMap();

    // Takes an entry out and frees it. With farewell the entry clears a pending insertion mode
    // first (as at registry deletion); without, it is just released (as on replacement).
    void RemoveEntry(ModList* entry, bool farewell);

    // Takes the entry at the index out of the list without freeing it: the caller keeps it (and its
    // model) alive. Null for an index outside the list.
    std::unique_ptr<ModList> DetachEntry(int index);

    const std::vector<std::unique_ptr<ModList>>& Entries() const { return entries_; }
    int Count() const { return static_cast<int>(entries_.size()); }
    ModList* Entry(int index) const { return entries_.at(index).get(); }
    ModList* FindByName(const QString& name) const;
    RegistryHost* Host() const { return host_; }

    uint8_t hintReady = 1;
    uint8_t busy = 0;
    uint8_t insertionModeCopy = 0;

private:
    // Handles one log-on and every log-on that follows it directly in the received list.
    bool HandleLogOns(uint16_t id, uint8_t status, uint8_t deviceClass);
    void SetUpModel(ModList& entry, uint16_t id, uint8_t status, uint8_t deviceClass);
    void Farewell(std::unique_ptr<ModList> entry);

    // Logs the entry off and clears a pending insertion mode, waiting as the farewell does.
    void LogOffWithFarewell(ModList& entry);

    RegistryHost* host_;
    std::vector<std::unique_ptr<ModList>> entries_;
    // Modules refused in service mode: each is told so once, not at every log-on it repeats.
    std::set<uint16_t> refused_;
    bool loggedOff_ = false;
};

// Sort order of the list: locale-aware, case-sensitive comparison of the names.
int CompareModuleNames(const TCANComunicator::ModList& a, const TCANComunicator::ModList& b);

// Takes the first used slot (0 to 9) of the boot-loader messages the KRLP drain set aside: its
// identifier word, its message (length byte and at most 8 data bytes) and its time text; frees the
// slot. False when no slot is used. For the KPZ firmware update.
bool PopPendingBootMessage(uint16_t* id, uint8_t* buffer, char* time);

// A frame is a log-on when it reads [D8 status class] with data length 3 and comes from a module
// identifier (bit 9 set). buffer: length byte, then data.
bool IsModuleLogOn(uint16_t id, const uint8_t* buffer);

// The list-name prefix a device class gets without bus reads, and whether its name needs bus reads
// (nominal voltages). Empty prefix: a class outside the table.
struct DeviceClassInfo {
    const char* prefix;     // "KPV ", "FJU ", ... ("" outside the table)
    bool readsNominals;     // the final prefix depends on nominal voltages read at log-on
    bool krlp;              // the entry applies the insertion-mode rule
};
DeviceClassInfo DeviceClassOf(uint8_t deviceClass);
