// The program's windows behind the forms seam: the main window and the control windows, read
// from their form objects each time, so a form that does not exist (yet) is simply absent.
#include "bus/Cancom.h"
#include "forms/ProgramForms.h"
#include "models/CHVMod16Std.h"
#include "models/CHVMod244SHP.h"
#include "models/CHVMod24SHP.h"
#include "models/CHVMod24f.h"
#include "models/CHVMod8Std.h"
#include "models/CHVModIOStd.h"
#include "models/CHVModNIMHP.h"
#include "models/CHVModNIMStd.h"
#include "models/ProgramWindow.h"

#include "dialogs/Resetcan.h"
#include "platform/VclTimer.h"
#include "shell/Surroundings.h"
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
#include "windows/Vmecanhviset12ch.h"

#include <QToolButton>

#include <type_traits>
#include <variant>

namespace {

using forms::ModuleModel;

// The control window of a window kind (null when it was not created).
ModuleControlWindow* Window(ProgramWindow w) {
    // There is no default case: a value outside the listed kinds leaves the switch and gives null,
    // the same answer as a window that was not created.
    switch (w) {
    case ProgramWindow::Hv16: return HV831xxx;
    case ProgramWindow::Hv8: return HV832xxx;
    case ProgramWindow::Hv8m: return HV832xx3;
    case ProgramWindow::Hv8Std: return HV833xxx;
    case ProgramWindow::Hv8f: return HV834xxx;
    case ProgramWindow::NimStd: return HV861xxx;
    case ProgramWindow::NimHp: return HV862xxx;
    case ProgramWindow::IoCard: return HV815xxx;
    case ProgramWindow::KrlpPanel: return HV835xxx;
    case ProgramWindow::KrlpPanel16: return HV831xxxf;
    case ProgramWindow::KrlpGrid: return KrlpChannels;
    }
    return nullptr;
}

// A window that does not exist and a window without a module both give the empty variant, so
// callers have one state to test.
template <typename W>
ModuleModel ModelOf(W* w) {
    if (!w || !w->GetModule()) return {};
    return w->GetModule();
}

// The window binds the model when it is of the window's family (the two 8-channel 24-bit windows
// share a family: class 3 goes to THV832xx3, the others to THV832xxx), else lets go of its own.
template <typename W>
void ShowIn(W* w, const ModuleModel& model) {
    if (!w) return;
    using Model = std::remove_pointer_t<decltype(w->GetModule())>;
    // get_if finds a pointer only when the variant holds exactly this window's model type. An
    // empty model or one of another family gives null, and the SetModule call below then unbinds
    // whatever the window showed.
    Model* const* fitting = std::get_if<Model*>(&model);
    Model* m = fitting ? *fitting : nullptr;
    // The two sides must agree: class 3 in HV832xx3 compares true with true and stays, class 3 in
    // HV832xxx compares true with false and is dropped, as is any other class in HV832xx3. The
    // cast to the common base makes the pointers comparable in both instantiations.
    if constexpr (std::is_same_v<Model, CHVMod24SHP>)
        if (m && (m->GetDeviceClass() == 3) != (static_cast<ModuleControlWindow*>(w) == HV832xx3)) m = nullptr;
    w->SetModule(m);
}

// The model of a registry entry.
ModuleModel ModelOfEntry(const TCANComunicator::ModList& e) {
    // The first pointer that is set wins, so the order matters only for an entry that holds more
    // than one.
    if (e.mod16Std) return e.mod16Std;
    if (e.mod24SHP) return e.mod24SHP;
    if (e.mod8Std) return e.mod8Std;
    if (e.mod244SHP) return e.mod244SHP;
    if (e.modIOStd) return e.modIOStd;
    if (e.modNIMStd) return e.modNIMStd;
    if (e.modNIMHP) return e.modNIMHP;
    if (e.mod24f) return e.mod24f;
    return {};
}

// The empty variant gives 0, which would match a search for word 0 or 1; callers therefore test
// ModelPointer before they compare. The test for monostate has to be "if constexpr", because that
// type has no GetModuleCanId to compile.
uint16_t IdentifierOf(const ModuleModel& model) {
    return std::visit(
        [](const auto& m) -> uint16_t {
            if constexpr (std::is_same_v<std::decay_t<decltype(m)>, std::monostate>) return 0;
            else return static_cast<uint16_t>(m->GetModuleCanId());
        },
        model);
}

// Null without a main window and also once DeleteRegistry has cleared the pointer, so the result
// has to be tested at each use.
TCANComunicator* TheRegistry() { return HVMainForm ? HVMainForm->Registry : nullptr; }

// Holds no state of its own: each call goes from the window kind or the registry to the live
// object and does nothing, or returns an empty value, when a link on the way is absent.
class MainWindowForms : public forms::ProgramForms {
public:
    ModuleModel ShownModule(ProgramWindow w) override {
        // Window() cannot serve here, because it returns the common base, while ModelOf needs the
        // concrete window to learn which model type goes into the variant.
        switch (w) {
        case ProgramWindow::Hv16: return ModelOf(HV831xxx);
        case ProgramWindow::Hv8: return ModelOf(HV832xxx);
        case ProgramWindow::Hv8m: return ModelOf(HV832xx3);
        case ProgramWindow::Hv8Std: return ModelOf(HV833xxx);
        case ProgramWindow::Hv8f: return ModelOf(HV834xxx);
        case ProgramWindow::NimStd: return ModelOf(HV861xxx);
        case ProgramWindow::NimHp: return ModelOf(HV862xxx);
        case ProgramWindow::IoCard: return ModelOf(HV815xxx);
        case ProgramWindow::KrlpPanel: return ModelOf(HV835xxx);
        case ProgramWindow::KrlpPanel16: return ModelOf(HV831xxxf);
        case ProgramWindow::KrlpGrid: return ModelOf(KrlpChannels);
        }
        return {};
    }

    void ShowModule(ProgramWindow w, ModuleModel model) override {
        switch (w) {
        case ProgramWindow::Hv16: return ShowIn(HV831xxx, model);
        case ProgramWindow::Hv8: return ShowIn(HV832xxx, model);
        case ProgramWindow::Hv8m: return ShowIn(HV832xx3, model);
        case ProgramWindow::Hv8Std: return ShowIn(HV833xxx, model);
        case ProgramWindow::Hv8f: return ShowIn(HV834xxx, model);
        case ProgramWindow::NimStd: return ShowIn(HV861xxx, model);
        case ProgramWindow::NimHp: return ShowIn(HV862xxx, model);
        case ProgramWindow::IoCard: return ShowIn(HV815xxx, model);
        case ProgramWindow::KrlpPanel: return ShowIn(HV835xxx, model);
        case ProgramWindow::KrlpPanel16: return ShowIn(HV831xxxf, model);
        case ProgramWindow::KrlpGrid: return ShowIn(KrlpChannels, model);
        }
    }

    ModuleModel ModuleWithIdentifier(uint16_t word) override {
        // Bit 0 is dropped on both sides, so words that differ only there mean the same module:
        // 0x0201 and 0x0200 are both looked up as 0x0200.
        const uint16_t wanted = static_cast<uint16_t>(word & 0xFFFE);
        // The windows are asked before the registry. A model that a window shows is thus found
        // even without a registry, and it takes precedence over an entry with the same identifier.
        for (ProgramWindow w : kProgramWindows) {
            const ModuleModel shown = ShownModule(w);
            if (forms::ModelPointer(shown) && (IdentifierOf(shown) & 0xFFFE) == wanted) return shown;
        }
        if (TCANComunicator* registry = TheRegistry())
            for (const auto& e : registry->Entries()) {
                const ModuleModel model = ModelOfEntry(*e);
                if (forms::ModelPointer(model) && (IdentifierOf(model) & 0xFFFE) == wanted) return model;
            }
        return {};
    }

    ModuleModel RegisteredModule(const QString& listName) override {
        TCANComunicator* registry = TheRegistry();
        // A missing registry and a name without an entry end in the same empty model.
        const TCANComunicator::ModList* entry = registry ? registry->FindByName(listName) : nullptr;
        return entry ? ModelOfEntry(*entry) : ModuleModel{};
    }

    QString ListNameOf(const void* model) override {
        // Compares object addresses, not identifiers. The test of the argument keeps a null model
        // from matching an entry that has no model itself.
        if (TCANComunicator* registry = TheRegistry())
            for (const auto& e : registry->Entries())
                if (model && e && forms::ModelPointer(ModelOfEntry(*e)) == model) return e->name;
        return QString();
    }

    void Close(ProgramWindow w) override { StopRefreshAndClose(Window(w)); }

    void CloseWindowsShowing(int address) override {
        for (ProgramWindow w : kProgramWindows) {
            ModuleControlWindow* window = Window(w);
            // Only windows whose refresh timer runs are considered; one with a stopped timer stays
            // open even if it shows the address.
            if (!window || !window->TimerHVChRefresh->Enabled()) continue;
            if (!window->HasModule() || window->ModuleAddress() != address) continue;
            // Stopped before the window closes, so that no further tick refreshes it from the
            // module.
            window->TimerHVChRefresh->SetEnabled(false);
            window->close();
        }
    }

    void CloseChannelWindows() override {
        if (HVMainForm) HVMainForm->CloseChannelWindows();
    }
    void EndRippleMeasurement() override {
        if (KrlpChannels) KrlpChannels->ResetExternalRippleMeasurement();
    }

    void SetRegistryBusy(bool busy) override {
        // The flag is not counted: when two users overlap, the first call with false clears it for
        // both.
        if (TCANComunicator* registry = TheRegistry()) registry->busy = busy ? 1 : 0;
    }
    TCANComunicator* Registry() override { return TheRegistry(); }
    void DeleteRegistry() override {
        if (!HVMainForm || !HVMainForm->Registry) return;
        // The order matters. The open windows are dealt with while the registry still exists, and
        // the main window's pointer is cleared before the delete, so that code that runs during
        // the log-off finds no registry instead of one that is half destroyed.
        HVMainForm->KeepOpenWindowsOnTheirModules();
        TCANComunicator* old = HVMainForm->Registry;
        HVMainForm->Registry = nullptr;
        delete old;  // logs every module off
    }
    void Connect() override {
        if (HVMainForm) HVMainForm->ActivateTimer1Timer();
    }
    void SendLineCommand(unsigned char value) override {
        if (HVMainForm) HVMainForm->SendLineCommand(value);
    }
    void EnableCrateButton(bool on) override {
        if (HVMainForm && HVMainForm->ToolButton6) HVMainForm->ToolButton6->setEnabled(on);
    }
    void HardwareSettingsSaved() override {
        if (HVMainForm) HVMainForm->HardwareSettingsSaved();
    }
};

}  // namespace

// Ownership goes to the caller; InstallProgramSurroundings passes the object straight on to
// forms::InstallForms.
std::unique_ptr<forms::ProgramForms> MakeProgramForms() { return std::make_unique<MainWindowForms>(); }
