// The module a service dialog works on: the control window that opens the dialog passes its own
// module (a KRLP window also says which of the KRLP windows it is), and its refresh timer when the
// dialog stops it while it polls. Not
// owned: the dialog follows the module when it logs on again and lets go of a model the registry
// frees (bus/ModelBinding.h), so it never drives a freed model nor another window's module.
#pragma once

#include "bus/ModelBinding.h"
#include "models/KrlpSurroundings.h"

class CHVMod16Std;
class CHVMod24f;
class CHVMod244SHP;
class CHVMod24SHP;
class CHVMod8Std;
class CHVModIOStd;
class VclTimer;

namespace dialogs {

class OpenedModule {
public:
    OpenedModule();
    ~OpenedModule();
    OpenedModule(const OpenedModule&) = delete;
    OpenedModule& operator=(const OpenedModule&) = delete;

    // One module at a time: setting one forgets the one before.
    void Set(CHVMod16Std* module, VclTimer* refresh = nullptr) { Take(mod16_, module, refresh); }
    void Set(CHVMod24SHP* module, VclTimer* refresh = nullptr) { Take(mod24SHP_, module, refresh); }
    void Set(CHVMod8Std* module, VclTimer* refresh = nullptr) { Take(mod8Std_, module, refresh); }
    void Set(CHVMod244SHP* module, VclTimer* refresh = nullptr) { Take(mod244SHP_, module, refresh); }
    void Set(CHVModIOStd* module, VclTimer* refresh = nullptr) { Take(modIOStd_, module, refresh); }
    void Set(CHVMod24f* module, ProgramWindow opener, VclTimer* refresh = nullptr) {
        Take(mod24f_, module, refresh);
        opener_ = opener;
    }
    void Clear();

    CHVMod16Std* Mod16() const { return mod16_; }
    CHVMod24SHP* Mod24SHP() const { return mod24SHP_; }
    CHVMod8Std* Mod8Std() const { return mod8Std_; }
    CHVMod244SHP* Mod244SHP() const { return mod244SHP_; }
    CHVModIOStd* ModIOStd() const { return modIOStd_; }
    CHVMod24f* Mod24f() const { return mod24f_; }
    // The KRLP window that passed the KRLP module.
    ProgramWindow Opener() const { return opener_; }
    // The opener's refresh timer (null when none was passed).
    VclTimer* RefreshTimer() const { return refresh_; }

private:
    template <class Model>
    void Take(Model*& slot, Model* module, VclTimer* refresh) {
        Clear();
        slot = module;
        refresh_ = refresh;
    }

    CHVMod16Std* mod16_ = nullptr;
    CHVMod24SHP* mod24SHP_ = nullptr;
    CHVMod8Std* mod8Std_ = nullptr;
    CHVMod244SHP* mod244SHP_ = nullptr;
    CHVModIOStd* modIOStd_ = nullptr;
    CHVMod24f* mod24f_ = nullptr;
    ProgramWindow opener_ = ProgramWindow::KrlpPanel;
    VclTimer* refresh_ = nullptr;
    ModelHolderId id_;
};

}  // namespace dialogs
