#include "models/ModelEnvironment.h"

#include "dialogs/Canhw.h"
#include "dialogs/Chnstatctrl.h"
#include "dialogs/Confighvm.h"
#include "dialogs/Hwcvlimit.h"
#include "dialogs/Modstatctrl.h"
#include "dialogs/Modulestatus_q580m7.h"
#include "dialogs/Supply.h"
#include "shell/Tavrhvm.h"

namespace models {

namespace {
ModelEnvironment defaultEnvironment;
ModelEnvironment* installed = nullptr;
}  // namespace

uint16_t ModelEnvironment::CanLine() { return CAN_HW_Dialog ? CAN_HW_Dialog->GetCanLine() : 0; }

bool ModelEnvironment::LiveInsertionOn() { return HVMainForm && HVMainForm->LiveInsertion != 0; }

VclTimer* ModelEnvironment::MainStatusTimer() { return HVMainForm ? HVMainForm->GesStatTimer : nullptr; }

QLabel* ModelEnvironment::BusStatusLabel() { return HVMainForm ? HVMainForm->StatLabel3 : nullptr; }

std::vector<VclTimer*> ModelEnvironment::ServiceDialogTimers() {
    std::vector<VclTimer*> timers;
    if (Config) timers.push_back(Config->Timer1);
    if (HWLim) timers.push_back(HWLim->Timer1);
    if (Supplies) timers.push_back(Supplies->SupplyTimer);
    return timers;
}

std::vector<VclTimer*> ModelEnvironment::StatusDialogTimers() {
    std::vector<VclTimer*> timers;
    if (ChnStatCtrlInfo) timers.push_back(ChnStatCtrlInfo->ChStatTimer);
    if (ModStatCtrlInfo) timers.push_back(ModStatCtrlInfo->MdStatTimer);
    if (frmModuleStatusQ580M7) timers.push_back(frmModuleStatusQ580M7->MdStatTimer);
    return timers;
}

ModelEnvironment& Environment() { return installed ? *installed : defaultEnvironment; }
void SetModelEnvironment(ModelEnvironment* environment) { installed = environment; }

}  // namespace models
