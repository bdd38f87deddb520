/*
 * Turns mouse and keyboard input on the main window's module map into actions on registry entries.
 * A position is matched to an entry through its bus address, while arrow keys go by the number in
 * its name. OpenModuleWindow then chooses a window by the filled model slot and, for some slots,
 * the device class. The cursor and selected marks live in the entries and are shared by the
 * handlers, which repaint the map after changing them. A second part keeps open windows on their
 * modules when a model is replaced or the registry is rebuilt, by noting the windows first and
 * rebinding them afterwards.
 */
#include "shell/MapInteraction.h"

#include "bus/CancomFamilies.h"
#include "bus/ModelBinding.h"
#include "dialogs/Usrnomdefn.h"
#include "models/CHVMod16Std.h"
#include "models/CHVMod244SHP.h"
#include "models/CHVMod24SHP.h"
#include "models/CHVMod24f.h"
#include "models/CHVMod8Std.h"
#include "models/CHVModIOStd.h"
#include "models/CHVModNIMHP.h"
#include "models/CHVModNIMStd.h"
#include "platform/Clock.h"
#include "platform/CommandLine.h"
#include "platform/VclTimer.h"
#include "shell/Tavrhvm.h"
#include "windows/Hvviset16ch.h"
#include "windows/Hvviset8ch.h"
#include "windows/Hvviset8chf.h"
#include "windows/Hvvset16ch.h"
#include "windows/Hvvset16chflt.h"
#include "windows/Hvvset2chhp.h"
#include "windows/Hvvset2chstd.h"
#include "windows/Hvvset8ch.h"
#include "windows/Hvvset8chm.h"
#include "windows/Krlp_hv_channels.h"
#include "windows/ModuleControlWindow.h"
#include "windows/Vmecanhviset12ch.h"

#include <QApplication>
#include <QComboBox>
#include <QLocale>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace mapui {

namespace {

bool In(int value, std::initializer_list<int> list) { return std::find(list.begin(), list.end(), value) != list.end(); }

// The module list of a window: every entry that holds a model of the same slot, sorted, with the
// opened entry's name as its text.
template <typename Slot>
void FillList(QComboBox* box, TCANComunicator& registry, Slot slot, const QString& name, bool sorted = true) {
    if (!box) return;
    // Clearing and refilling would otherwise emit index changes, which a connected handler could
    // not tell from a choice by the operator.
    const QSignalBlocker quiet(box);
    box->clear();
    for (const auto& e : registry.Entries())
        if ((*e).*slot) box->addItem(e->name);
    // Has to come before the lookup below, since sorting moves the items to other indexes.
    if (sorted) box->model()->sort(0);
    // A name that is not in the list gives -1, which leaves the box without a selection.
    box->setCurrentIndex(box->findText(name));
}

// Binds, fills the list, shows the window; with the mouse the group status words follow. The
// steps a window does not offer (yet) are left out.
template <typename Window, typename Model, typename Slot>
void Open(Window* w, Model* model, TCANComunicator& registry, Slot slot, const QString& name, bool list, bool mouse,
          int groupWords) {
    if (!w) return;
    // These tests are settled at compile time for each window type. Renaming a method in a window
    // class therefore raises no error here: the step silently drops out for that window.
    if constexpr (requires { w->SetModule(model); }) w->SetModule(model);
    if constexpr (requires { w->MBox; })
        if (list) FillList(w->MBox, registry, slot, name);
    if constexpr (requires { w->SetCommunicator(&registry); }) w->SetCommunicator(&registry);
    w->show();
    w->raise();
    w->activateWindow();
    if (!mouse) return;
    // Group numbers start at 1, so groupWords 3 shows groups 1 to 3 and 0 shows none.
    if constexpr (requires { w->ShowGroupStatus(1); })
        for (int n = 1; n <= groupWords; ++n) w->ShowGroupStatus(n);
}

// Binds and fills the list (unsorted) without showing the window.
template <typename Window, typename Model, typename Slot>
void BindAndList(Window* w, Model* model, TCANComunicator& registry, Slot slot, const QString& name) {
    if (!w) return;
    if constexpr (requires { w->SetModule(model); }) w->SetModule(model);
    if constexpr (requires { w->MBox; }) FillList(w->MBox, registry, slot, name, false);
}

// Can be called for any window type: one without the method compiles to nothing.
template <typename Window>
void ResetCursor(Window* w) {
    if constexpr (requires { w->ResetRefreshCursor(); })
        if (w) w->ResetRefreshCursor();
}

QString Number(double x) { return QLocale().toString(x, 'g', 15); }

// "#.####": up to four decimals, no trailing zeros, no leading zero before the point.
QString Pattern4(double x) {
    // With a point as separator, 0.5 becomes "0.5000", then "0.5" and finally ".5". 12 becomes
    // "12.0000" and ends as "12", and 0 ends as an empty text.
    QString t = QLocale().toString(x, 'f', 4);
    const QChar point = QLocale().decimalPoint().at(0);
    if (t.contains(point)) {
        while (t.endsWith(QLatin1Char('0'))) t.chop(1);
        // Once all decimals were zeros the point is left at the end and goes too.
        if (t.endsWith(point)) t.chop(1);
    }
    if (t.startsWith(QLatin1Char('0'))) t.remove(0, 1);
    else if (t.startsWith(QStringLiteral("-0"))) t.remove(1, 1);
    return t;
}

QString Head(const ModuleInfoRecord& info, int deviceClass) {
    return QStringLiteral("Device ") + QString::fromLatin1(info.serial) + QStringLiteral("\nDevice class ") +
           QString::number(deviceClass);
}

template <typename Nim>
QString NimHint(Nim* m, bool highPrecision) {
    // Reading a channel's nominal values needs that channel selected in the model, which other
    // users of the model share. The former selection is put back before returning.
    const uint8_t saved = m->GetChannel();
    m->SelectChannel(1);
    const NominalRecord a = m->ReadChannelNominal();
    const ModuleInfoRecord info = m->ReadModuleInfo();
    const int cls = m->GetDeviceClass();
    // The current is scaled by 0.001 here and by 0.000001 in ClassicHint, both ending in mA: a raw
    // 2000 is shown as 2 here but as 0.002 there. The two helpers are therefore not
    // interchangeable.
    QString text = Head(info, cls) + QStringLiteral("\nFirmware ") + QString::fromLatin1(info.firmware) +
                   (highPrecision ? QStringLiteral("\nVnominal A ") : QStringLiteral("\nVnominal ")) +
                   Number(a.voltage * 0.001) +
                   (highPrecision ? QStringLiteral("kV\nInominal A ") : QStringLiteral("kV\nInominal ")) +
                   Number(static_cast<double>(static_cast<uint64_t>(a.current)) * 0.001) + QStringLiteral("mA");
    // Only a module reporting exactly two channels gets the B lines. Otherwise channel 2 is not
    // selected at all.
    if (info.channels == 2) {
        m->SelectChannel(2);
        const NominalRecord b = m->ReadChannelNominal();
        text += QStringLiteral("\nVnominal B ") + Number(b.voltage * 0.001) + QStringLiteral("kV\nInominal B ") +
                Number(static_cast<double>(static_cast<uint64_t>(b.current)) * 0.001) + QStringLiteral("mA");
    }
    m->SelectChannel(saved);
    return text;
}

template <typename Classic>
QString ClassicHint(Classic* m) {
    const NominalRecord nom = m->ReadModuleNominal();
    const ModuleInfoRecord info = m->ReadModuleInfo();
    return Head(info, m->GetDeviceClass()) + QStringLiteral("\nFirmware ") + QString::fromLatin1(info.firmware) +
           QStringLiteral("\nVnominal ") + Number(nom.voltage * 0.001) + QStringLiteral("kV\nInominal ") +
           Number(static_cast<double>(static_cast<uint64_t>(nom.current)) * 0.000001) + QStringLiteral("mA");
}

}  // namespace

// Returns the first filled slot as an untyped pointer. The handlers below use it only to ask
// whether an entry has a model, since an entry without one must not take the cursor.
const void* ModelOf(const TCANComunicator::ModList& e) {
    for (const void* m : {static_cast<const void*>(e.mod8Std), static_cast<const void*>(e.mod16Std),
                          static_cast<const void*>(e.mod24SHP), static_cast<const void*>(e.mod244SHP),
                          static_cast<const void*>(e.mod24f), static_cast<const void*>(e.modIOStd),
                          static_cast<const void*>(e.modNIMStd), static_cast<const void*>(e.modNIMHP)})
        if (m) return m;
    return nullptr;
}

int AddressOf(const TCANComunicator::ModList& e) {
    uint32_t id = 0;
    if (e.mod8Std) id = e.mod8Std->GetModuleCanId();
    else if (e.mod16Std) id = e.mod16Std->GetModuleCanId();
    else if (e.mod24SHP) id = e.mod24SHP->GetModuleCanId();
    else if (e.mod244SHP) id = e.mod244SHP->GetModuleCanId();
    else if (e.mod24f) id = e.mod24f->GetModuleCanId();
    else if (e.modIOStd) id = e.modIOStd->GetModuleCanId();
    else if (e.modNIMStd) id = e.modNIMStd->GetModuleCanId();
    else if (e.modNIMHP) id = e.modNIMHP->GetModuleCanId();
    else return -1;
    // The address is in bits 3 to 8 of the identifier. For 0x3F0 the shift gives 126, and the mask
    // leaves 62.
    return static_cast<int>((id >> 3) & 0x3F);
}

bool Hits(const TCANComunicator::ModList& entry, int X, int Y) {
    const int a = AddressOf(entry);
    // Needed because -1 would still yield a rectangle: column 7 and row -1, which is X between 590
    // and 630 and Y between 14 and 25.
    if (a < 0) return false;
    // The map has eight addresses to a row. Address 10 gives column 2 and row 1, hit for X between
    // 240 and 280 and Y between 74 and 85, the borders themselves excluded.
    const int c = a & 7;
    const int r = a >> 3;
    return 70 * c + 100 < X && X < 70 * c + 140 && 30 * r + 44 < Y && Y < 30 * r + 55;
}

int KeyboardNumber(const QString& listName) {
    // The series word is three to five letters long ("KPV 08", "DORN 42", "SOLVX 52"), and a few
    // carry no blank ("ZLM05"): the number starts after the blank, or after the letters.
    int i = listName.indexOf(QLatin1Char(' '));
    if (i < 0) {
        // "ZLM05" leaves i at 3 and gives 5. A name without any digit runs to its end and gives 0.
        i = 0;
        while (i < listName.size() && !listName.at(i).isDigit()) ++i;
    } else {
        ++i;
    }
    // At most nine digits are taken, so the number cannot overflow an int. The reading ends at the
    // first other character.
    int n = 0;
    for (int digits = 0; i < listName.size() && listName.at(i).isDigit() && digits < 9; ++i, ++digits)
        n = n * 10 + listName.at(i).digitValue();
    return n;
}

int KeyboardNumber(const TCANComunicator::ModList& entry) { return KeyboardNumber(entry.name); }

// The first filled slot decides, in the order tested here. Mouse and keyboard take different ways
// only from mod24f on. Before that, the flag just controls whether the group status words are
// shown.
void OpenModuleWindow(TCANComunicator& registry, TCANComunicator::ModList& e, bool mouse) {
    using E = TCANComunicator::ModList;
    const QString& name = e.name;
    if (e.mod8Std) return Open(HV833xxx, e.mod8Std, registry, &E::mod8Std, name, true, mouse, 4);
    if (e.mod16Std) return Open(HV831xxx, e.mod16Std, registry, &E::mod16Std, name, true, mouse, 4);
    // Passes false for the mouse whatever the caller gave, so no group status is asked for. The
    // two NIM windows below are opened the same way.
    if (e.modIOStd) return Open(HV815xxx, e.modIOStd, registry, &E::modIOStd, name, true, false, 0);
    if (e.mod24SHP) {
        // Class 3 shares the slot with the other modules of this family but has a window of its
        // own.
        if (e.mod24SHP->GetDeviceClass() == 3)
            return Open(HV832xx3, e.mod24SHP, registry, &E::mod24SHP, name, true, mouse, 4);
        return Open(HV832xxx, e.mod24SHP, registry, &E::mod24SHP, name, true, mouse, 4);
    }
    if (e.mod244SHP) return Open(HV834xxx, e.mod244SHP, registry, &E::mod244SHP, name, true, mouse, 4);
    if (e.modNIMStd) return Open(HV861xxx, e.modNIMStd, registry, &E::modNIMStd, name, true, false, 0);
    if (e.modNIMHP) return Open(HV862xxx, e.modNIMHP, registry, &E::modNIMHP, name, true, false, 0);
    if (!e.mod24f) return;

    CHVMod24f* m = e.mod24f;
    const int cls = m->GetDeviceClass();
    const bool service = platform::Argument(3) == QLatin1String("qax");
    // From the keyboard the window opens without group status words and without the user
    // definitions dialog. A class in none of these lists opens nothing.
    if (!mouse) {
        if (In(cls, {20, 22, 23, 24, 25, 26, 27, 28, 30, 31, 32, 35, 36, 37, 42, 60}))
            Open(HV835xxx, m, registry, &E::mod24f, name, true, false, 0);
        else if (cls == 21)
            Open(HV831xxxf, m, registry, &E::mod24f, name, true, false, 0);
        else if (In(cls, {29, 38, 39, 40, 41, 43, 44, 50, 70, 90}))
            Open(KrlpChannels, m, registry, &E::mod24f, name, false, false, 0);
        return;
    }
    // The window pointer is tested as well, so without a main window the ordinary way is taken.
    const bool userDefinitions = HVMainForm && HVMainForm->UserDefinitionsAccess;
    if (userDefinitions && In(cls, {30, 31, 32, 35, 36, 37, 40})) {
        // With the access code the user definitions open instead of the panel window.
        BindAndList(HV835xxx, m, registry, &E::mod24f, name);
        m->ReadModuleInfo();
        // The dialog must have its module before it runs. RunModal returns when it is closed, and
        // only then does the code go on.
        if (userDefinition) {
            userDefinition->SetModule(m);
            ModuleControlWindow::RunModal(userDefinition);
        }
        // Class 40 is the one class of this branch that is also in the list further down, so after
        // the dialog its channel window opens too. The others end here.
        if (cls != 40) return;
    } else if (In(cls, {30, 31, 32, 35, 36, 37})) {
        // The fourth group word is shown only for a name containing KPZ and without the service
        // argument. Other modules of these classes get three.
        const bool fourth = name.contains(QStringLiteral("KPZ")) && !service;
        Open(HV835xxx, m, registry, &E::mod24f, name, true, true, fourth ? 4 : 3);
        return;
    }
    if (In(cls, {20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 38, 39, 40, 41, 42, 43, 44, 50, 52, 53, 60, 61, 70, 71, 90})) {
        // The first argument is compared in upper case, so its letter case does not matter. Either
        // this or the service argument reduces the group words from four to three.
        const bool calibration = platform::Argument(1).toUpper() == QLatin1String("KXR_TOLVENATRIS");
        Open(KrlpChannels, m, registry, &E::mod24f, name, true, true, (!calibration && !service) ? 4 : 3);
        ResetCursor(KrlpChannels);
    }
}

// Builds the tool tip by reading from the module, so a call can cost several requests. With keep
// set to true the returned text is empty and the caller must leave the present tool tip alone.
QString HintText(TCANComunicator::ModList& e, bool* keep) {
    *keep = false;
    if (e.mod16Std) {
        CHVMod16Std* m = e.mod16Std;
        const ModuleInfoRecord info = m->ReadModuleInfo();
        bool ok = false;
        const double release = QString::fromLatin1(info.firmware).toDouble(&ok);
        // Used when the firmware text is not a number or is below 2. These defaults are then shown
        // as 0.5 kV and 2.5 µA, and the module's nominal values are not asked for.
        double v = 500;
        double i = 2500;
        if (ok && release >= 2) {
            const NominalRecord nom = m->ReadModuleNominal();
            v = nom.voltage;
            i = static_cast<double>(static_cast<uint64_t>(nom.current));
        }
        return Head(info, m->GetDeviceClass()) + QStringLiteral("\nFirmware ") + QString::fromLatin1(info.firmware) +
               QStringLiteral("\nVnominal ") + Number(v * 0.001) + QStringLiteral("kV\nInominal ") +
               Number(i * 0.001) + QString::fromUtf8("µA");
    }
    if (e.mod8Std) return ClassicHint(e.mod8Std);
    if (e.modIOStd) return ClassicHint(e.modIOStd);
    if (e.mod24SHP) return ClassicHint(e.mod24SHP);
    if (e.mod244SHP) return ClassicHint(e.mod244SHP);
    if (e.modNIMStd) return NimHint(e.modNIMStd, false);
    if (e.modNIMHP) return NimHint(e.modNIMHP, true);
    if (e.mod24f) {
        CHVMod24f* m = e.mod24f;
        // Tested before the readings, so that moving the mouse over a module with aborted
        // communication starts no new requests.
        if (m->GetCommState() == CommAborted) {
            *keep = true;
            return QString();
        }
        const ModuleInfoRecord info = m->ReadModuleInfo();
        const NominalRecord nom = m->ReadModuleNominal();
        const QString type = QString::fromStdString(m->ReadDeviceType());
        QString text = Head(info, m->GetDeviceClass());
        // A module that gives no type text gets no such line, rather than an empty one.
        if (!type.isEmpty()) text += QStringLiteral("\nFirmwareName ") + type;
        // The current uses the short pattern here: a raw 500000 becomes 0.5 and is shown as .5 mA.
        text += QStringLiteral("\nFirmware ") + QString::fromLatin1(info.firmware) + QStringLiteral("\nVnominal ") +
                Number(nom.voltage * 0.001) + QStringLiteral("kV\nInominal ") +
                Pattern4(static_cast<double>(static_cast<uint64_t>(nom.current)) * 0.000001) + QStringLiteral("mA");
        return text;
    }
    *keep = true;
    return QString();
}

namespace {

// An open control window with its module and how it refreshed it, kept while the module's model is
// replaced.
struct Shown {
    // A QPointer turns null when the window is destroyed, which lets the records outlive their
    // windows. Test it before each use.
    QPointer<ModuleControlWindow> window;
    int address = -1;
    bool timer = false;
    bool thread = false;
};

// Every control window that shows a module. An open window refreshes its module when it takes it
// again, also when a communication error had stopped the refresh.
std::vector<Shown> WindowsShowingModules() {
    std::vector<Shown> shown;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        // Top-level windows of other kinds give null here and are skipped.
        auto* w = qobject_cast<ModuleControlWindow*>(top);
        if (w && w->HasModule())
            shown.push_back({w, w->ModuleAddress(), w->TimerHVChRefresh->Enabled() || w->isVisible(),
                             w->RefreshThreadRunning()});
    }
    return shown;
}

// The windows left open through a reconnection that wait for their module in the new registry.
std::vector<Shown>& AwaitingWindows() {
    // Kept between calls: filled before a reconnection and emptied piece by piece as modules log
    // on. It is not guarded by a lock.
    static std::vector<Shown> awaiting;
    return awaiting;
}

}  // namespace

void FollowLoggedOnModule(const ModuleReplacement& replacement) {
    // Which windows show a module, and how they refresh, before the old model is let go of.
    const std::vector<Shown> shown = WindowsShowingModules();
    // Windows on other modules keep their model through this call, which is how the loop below
    // tells them from those it must rebind.
    FollowModelEverywhere(replacement.oldModel, replacement.newModel);
    // A window that lost its module held the old model.
    for (const Shown& s : shown)
        if (s.window && !s.window->HasModule()) s.window->FollowModule(replacement.name, s.timer, s.thread);
}

void AwaitModulesOfOpenWindows() {
    std::vector<Shown>& awaiting = AwaitingWindows();
    // Starts afresh, so windows noted for an earlier reconnection do not wait on beside the new
    // ones.
    awaiting.clear();
    for (const Shown& s : WindowsShowingModules())
        if (s.window->isVisible()) awaiting.push_back(s);
}

void FollowAwaitedModule(int address, const QString& name) {
    std::vector<Shown>& awaiting = AwaitingWindows();
    // The matching windows are gathered first and rebound after the walk. Whatever FollowModule
    // sets off can then no longer disturb the iterator over the waiting list.
    std::vector<Shown> taking;
    for (auto it = awaiting.begin(); it != awaiting.end();) {
        // A window the operator closed or opened on another module waits no longer.
        const bool waits = it->window && it->window->isVisible() && !it->window->HasModule();
        // Still waiting, but for another address: the record stays for a later log-on. All other
        // records leave the list, either to be rebound or because they no longer wait.
        if (waits && it->address != address) {
            ++it;
            continue;
        }
        if (waits) taking.push_back(*it);
        it = awaiting.erase(it);
    }
    for (const Shown& s : taking)
        if (s.window) s.window->FollowModule(name, s.timer, s.thread);
}

}  // namespace mapui

// ----- the main window's handlers ---------------------------------------------------------------------

namespace {

// Removal of a KRLP module from the registry with the service switch (middle button). True when
// the handler ends here.
bool RemoveKrlpModule(THVMainForm& form, TCANComunicator& registry, TCANComunicator::ModList& e) {
    // False tells FormMouseDown that nothing was done and that it should go on with its walk
    // through the entries.
    if (platform::Argument(3) != QLatin1String("qax") || !e.mod24f) return false;
    static const std::initializer_list<int> kRemovable = {21, 22, 23, 24, 25, 26, 27, 28, 38, 39,
                                                          40, 41, 42, 44, 53, 60, 61, 70, 71, 90};
    CHVMod24f* m = e.mod24f;
    if (std::find(kRemovable.begin(), kRemovable.end(), m->GetDeviceClass()) == kRemovable.end()) return false;
    // With the channel window open, this click only closes it and the module stays in the
    // registry. It takes another click to remove the module.
    if (KrlpChannels && KrlpChannels->WindowShown()) {
        KrlpChannels->close();
        platform::WaitMs(10);
        registry.PaintModuleMap(1);
        return true;
    }
    m->ReadModuleInfo();
    // The serial number as the module gave it, whether its text is decimal or hexadecimal.
    const uint32_t serial = m->GetSerialNumber();
    m->SetServiceMode(1);
    // The identifier word with its line bits: only a module of line 0 at address 62 or 63 leaves
    // its service mode.
    uint8_t second = 0x04;
    // Bit 0 is masked out, so 0x3F0 and 0x3F1 both compare as address 62.
    const uint16_t word = static_cast<uint16_t>(m->GetModuleCanId() & 0xFFFE);
    if (word == 0x3F0 || word == 0x3F8) {
        second = 0x00;
        m->SetServiceMode(0);
    }
    // Carries the low 24 bits of the serial number, highest byte first: 1234567 is 0x12D687 and
    // goes out as 12 D6 87.
    families::SendServiceMessage({0xE0, second, 0x00, static_cast<uint8_t>(serial >> 16), static_cast<uint8_t>(serial >> 8),
                                  static_cast<uint8_t>(serial)});
    platform::WaitMs(20);
    // The entry must not be used after this call. Returning true makes FormMouseDown leave at
    // once, so its pointer to the entry is not touched again.
    registry.RemoveEntry(&e, false);
    form.update();
    registry.PaintModuleMap(1);
    return true;
}

}  // namespace

void THVMainForm::FormMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers, int X, int Y) {
    TCANComunicator* registry = Registry;
    if (!registry) return;
    // With the right button, another unused button or an empty registry the map is only painted.
    // The cursor stays where it is.
    if (button == Qt::RightButton || registry->Count() == 0 ||
        (button != Qt::LeftButton && button != Qt::MiddleButton)) {
        registry->PaintModuleMap(1);
        return;
    }
    // The list may change under a window's opening (a model freed by a log-on); walk by index.
    for (int i = 0; i < registry->Count(); ++i) {
        TCANComunicator::ModList* e = registry->Entry(i);
        if (!mapui::Hits(*e, X, Y)) {
            // The walk goes on after a hit too, so entries elsewhere lose their cursor and the
            // clicked one keeps it.
            e->cursor = 0;
            continue;
        }
        if (button == Qt::LeftButton) {
            e->cursor = 1;
            // Log-on processing can replace a model, so its timer rests while the window is being
            // opened on this one.
            if (LogOnTimer) LogOnTimer->SetEnabled(false);
            mapui::OpenModuleWindow(*registry, *e, true);
            if (LogOnTimer) LogOnTimer->SetEnabled(true);
        } else if (RemoveKrlpModule(*this, *registry, *e)) {
            return;
        }
    }
    registry->PaintModuleMap(1);
}

void THVMainForm::FormKeyDown(int key, Qt::KeyboardModifiers) {
    TCANComunicator* registry = Registry;
    if (!registry) return;
    if (registry->Count() == 0) {
        registry->PaintModuleMap(1);
        return;
    }
    const bool arrow = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
    if (arrow) {
        TCANComunicator::ModList* current = nullptr;
        // The first entry with both cursor and model counts as the current one. An entry without a
        // model cannot be a starting point.
        for (const auto& e : registry->Entries())
            if (e->cursor && mapui::ModelOf(*e)) {
                current = e.get();
                break;
            }
        TCANComunicator::ModList* target = nullptr;
        if (current) {
            const int n = mapui::KeyboardNumber(*current);
            // Means nothing until target is set, which is why each comparison below tests target
            // first.
            int best = 0;
            for (const auto& e : registry->Entries()) {
                if (!mapui::ModelOf(*e) || e.get() == current) continue;
                const int m = mapui::KeyboardNumber(*e);
                bool better = false;
                switch (key) {
                // Picks the nearest higher number: from 3, with 5 and 12 present, the cursor goes
                // to 5. Left mirrors this downwards.
                case Qt::Key_Right: better = m > n && (!target || m < best); break;
                case Qt::Key_Left: better = m < n && (!target || m > best); break;
                // A row holds eight numbers, so the target must be at least 8 higher. From 5,
                // number 12 is too near and 13 is taken. The nearest such number wins even if it
                // lies in another column.
                case Qt::Key_Down: better = m > n + 7 && (!target || m < best); break;
                case Qt::Key_Up: better = m < n - 7 && (!target || m > best); break;
                default: break;
                }
                if (better) {
                    target = e.get();
                    best = m;
                }
            }
        }
        if (target) {
            current->cursor = 0;
            target->cursor = 1;
            registry->PaintModuleMap(1);
            return;
        }
        // Without a target the cursor goes to the first entry of the list.
        bool placed = false;
        for (const auto& e : registry->Entries()) {
            // Also clears the remaining entries, so one cursor at most is left. Pressing Right on
            // the highest number therefore leads back to the first entry with a model.
            e->cursor = (!placed && mapui::ModelOf(*e)) ? 1 : 0;
            placed = placed || e->cursor;
        }
        registry->PaintModuleMap(1);
        return;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        for (int i = 0; i < registry->Count(); ++i) {
            // Opening a window can change the registry, so the entry is fetched by index on each
            // round instead of through an iterator.
            TCANComunicator::ModList* e = registry->Entry(i);
            if (e->cursor && mapui::ModelOf(*e)) mapui::OpenModuleWindow(*registry, *e, false);
        }
    }
    registry->PaintModuleMap(1);
}

void THVMainForm::FormMouseMove(Qt::KeyboardModifiers, int X, int Y) {
    TCANComunicator* registry = Registry;
    if (!registry || registry->Count() == 0) return;
    // The tool tip has to sit on the widget under the mouse, which is the client area where there
    // is one.
    QWidget* hintOwner = ClientArea() ? ClientArea() : static_cast<QWidget*>(this);
    TCANComunicator::ModList* hit = nullptr;
    for (const auto& e : registry->Entries()) {
        if (mapui::Hits(*e, X, Y)) {
            hit = e.get();
            break;
        }
        // Only an entry that owned the tool tip clears it, so moving over empty map does not reset
        // it each time.
        if (e->selected) hintOwner->setToolTip(QString());
        e->selected = 0;
    }
    if (!hit) {
        registry->PaintModuleMap(1);
        return;
    }
    // The module is read only when the mouse enters its field. Further moves inside find the mark
    // set and cause no bus traffic.
    if (!hit->selected) {
        // Held at 0 while the hint is being read and set back to 1 afterwards, also when the old
        // text is kept.
        registry->hintReady = 0;
        bool keep = false;
        const QString text = mapui::HintText(*hit, &keep);
        if (!keep) hintOwner->setToolTip(text);
        registry->hintReady = 1;
        update();
    }
    hit->selected = 1;
    registry->PaintModuleMap(1);
}

void THVMainForm::KeepOpenWindowsOnTheirModules() { mapui::AwaitModulesOfOpenWindows(); }

// The caller gets an untyped pointer and must cast it back to exactly the class of the slot it
// came from. Null stands for no registry, an unknown name or an entry without a model.
void* THVMainForm::FindModuleObject(const QString& name) const {
    if (!Registry) return nullptr;
    const TCANComunicator::ModList* e = Registry->FindByName(name);
    if (!e) return nullptr;
    for (void* m : {static_cast<void*>(e->mod8Std), static_cast<void*>(e->mod16Std), static_cast<void*>(e->mod24SHP),
                    static_cast<void*>(e->mod244SHP), static_cast<void*>(e->mod24f), static_cast<void*>(e->modIOStd),
                    static_cast<void*>(e->modNIMStd), static_cast<void*>(e->modNIMHP)})
        if (m) return m;
    return nullptr;
}
