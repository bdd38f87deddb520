// Creation of the program's 54 forms; the order and the class -> file table stand at the top of Forms.h.
#include "shell/Forms.h"

#include "shell/Surroundings.h"

#include "shell/Tavrhvm.h"
#include "dialogs/Canhw.h"
#include "shell/Infobox.h"
#include "windows/Hvvset16ch.h"
#include "dialogs/Supply.h"
#include "windows/Hvvset8ch.h"
#include "dialogs/Confighvm.h"
#include "dialogs/Hwcvlimit.h"
#include "flash/Flashkpv.h"
#include "flash/Flashallkpv.h"
#include "windows/Hvviset8ch.h"
#include "crate/Systemcrate.h"
#include "crate/Cratebox.h"
#include "flash/Flashkfp.h"
#include "windows/Hvviset16ch.h"
#include "dialogs/Identcfg.h"
#include "dialogs/Progressform.h"
#include "dialogs/Bitrate.h"
#include "windows/Hvvset2chstd.h"
#include "windows/Hvvset2chhp.h"
#include "windows/Cfgjpv.h"
#include "windows/Hvviset8chf.h"
#include "dialogs/Idtnmt.h"
#include "dialogs/Modtemp.h"
#include "dialogs/Color.h"
#include "windows/Hvvset8chm.h"
#include "dialogs/Groupstatmask.h"
#include "windows/Vmecanhviset12ch.h"
#include "windows/Hvvset16chflt.h"
#include "shell/Initorvat.h"
#include "dialogs/Chnstatctrl.h"
#include "dialogs/Modstatctrl.h"
#include "flash/Flashkpz.h"
#include "dialogs/Polswitch.h"
#include "flash/Flashallkpz.h"
#include "dialogs/Setgroup.h"
#include "dialogs/Statgroup.h"
#include "dialogs/Mongroup.h"
#include "windows/Bounds.h"
#include "dialogs/Usrnomdefn.h"
#include "dialogs/Trpgroup.h"
#include "dialogs/Adcspscommongnd.h"
#include "shell/Modcontrol.h"
#include "shell/Chnevntmsk.h"
#include "shell/Modevntmsk.h"
#include "shell/Modevntchnmsk.h"
#include "windows/Krlp_hv_channels.h"
#include "shell/Measurementdata.h"
#include "dialogs/Modulestatus_q580m7.h"
#include "dialogs/Resetcan.h"
#include "dialogs/Pidparam.h"
#include "dialogs/Modulehvsource.h"
#include "dialogs/Externalinhibitform.h"
#include "dialogs/Delayedtripform.h"

#include <QWidget>

namespace {

// The one record of the forms that exist, in creation order: CreateForms fills it, DestroyForms
// empties it from the end and AllForms hands it out. As a static inside a function it is
// constructed at the first call, whatever the order in which the globals of other files are
// initialised.
std::vector<QWidget*>& Created() {
    static std::vector<QWidget*> forms;
    return forms;
}

// Creates one form and stores it in its global pointer.
template <typename Form>
void Make(Form*& global) {
    // A form whose pointer is already set is not created again but is still recorded, so
    // DestroyForms deletes it too. For a form created here the pointer is set only once the
    // constructor has returned; until then its own global is still null.
    if (!global) global = new Form();
    Created().push_back(global);
}

// The list holds plain QWidget pointers, so the form's global is found by comparing addresses; a
// global that points elsewhere, or is already null, is left alone.
template <typename Form>
void Clear(QWidget* w, Form*& global) {
    if (global == w) global = nullptr;
}

}  // namespace

void CreateForms() {
    // The list itself is the guard, so after DestroyForms has emptied it the forms can be created
    // anew.
    if (!Created().empty()) return;
    // What the models and the bus layer see of the forms.
    InstallProgramSurroundings();
    // Each constructor runs with the globals of the forms above it already set. The order here
    // also fixes the order of deletion. A form added here needs its own Clear line in
    // DestroyForms, or its global would go on pointing to a deleted object.
    Make(HVMainForm);
    Make(CAN_HW_Dialog);
    Make(Aboutbox);
    Make(HV831xxx);
    Make(Supplies);
    Make(HV832xxx);
    Make(Config);
    Make(HWLim);
    Make(KPVflash);
    Make(FlashAllKPVs);
    Make(HV833xxx);
    Make(CrateContr);
    Make(CrateWin);
    Make(KFPflash);
    Make(HV815xxx);
    Make(IDCfg);
    Make(PForm);
    Make(BtrForm);
    Make(HV861xxx);
    Make(HV862xxx);
    Make(CfgNIM);
    Make(HV834xxx);
    Make(DBTNMT);
    Make(TempForm);
    Make(ColorForm);
    Make(HV832xx3);
    Make(GroupStatusMask);
    Make(HV835xxx);
    Make(HV831xxxf);
    Make(PrfDlg);
    Make(ChnStatCtrlInfo);
    Make(ModStatCtrlInfo);
    Make(KPZFlash);
    Make(ExgPolSwitch);
    Make(FlashAllKPZs);
    Make(SetGrp);
    Make(StatGrp);
    Make(MonGrp);
    Make(BoundForm);
    Make(userDefinition);
    Make(TrpGrp);
    Make(ADCSPS);
    Make(ModCtrlForm);
    Make(ChnEventMaskForm);
    Make(ModEventMaskForm);
    Make(ModEventChnMaskForm);
    Make(KrlpChannels);
    Make(MeasDataLog);
    Make(frmModuleStatusQ580M7);
    Make(ResetDlg);
    Make(PidParamForm);
    Make(HVSource);
    Make(externalInhibit);
    Make(delayedTrip);
}

void DestroyForms() {
    auto& forms = Created();
    // Newest first, so a form's destructor can still reach the forms created before it; the main
    // window goes last.
    while (!forms.empty()) {
        QWidget* w = forms.back();
        // The form leaves the list and its global is cleared before the delete, so code that runs
        // in the destructor finds neither an entry nor a pointer for the form being destroyed.
        forms.pop_back();
        Clear(w, HVMainForm);
        Clear(w, CAN_HW_Dialog);
        Clear(w, Aboutbox);
        Clear(w, HV831xxx);
        Clear(w, Supplies);
        Clear(w, HV832xxx);
        Clear(w, Config);
        Clear(w, HWLim);
        Clear(w, KPVflash);
        Clear(w, FlashAllKPVs);
        Clear(w, HV833xxx);
        Clear(w, CrateContr);
        Clear(w, CrateWin);
        Clear(w, KFPflash);
        Clear(w, HV815xxx);
        Clear(w, IDCfg);
        Clear(w, PForm);
        Clear(w, BtrForm);
        Clear(w, HV861xxx);
        Clear(w, HV862xxx);
        Clear(w, CfgNIM);
        Clear(w, HV834xxx);
        Clear(w, DBTNMT);
        Clear(w, TempForm);
        Clear(w, ColorForm);
        Clear(w, HV832xx3);
        Clear(w, GroupStatusMask);
        Clear(w, HV835xxx);
        Clear(w, HV831xxxf);
        Clear(w, PrfDlg);
        Clear(w, ChnStatCtrlInfo);
        Clear(w, ModStatCtrlInfo);
        Clear(w, KPZFlash);
        Clear(w, ExgPolSwitch);
        Clear(w, FlashAllKPZs);
        Clear(w, SetGrp);
        Clear(w, StatGrp);
        Clear(w, MonGrp);
        Clear(w, BoundForm);
        Clear(w, userDefinition);
        Clear(w, TrpGrp);
        Clear(w, ADCSPS);
        Clear(w, ModCtrlForm);
        Clear(w, ChnEventMaskForm);
        Clear(w, ModEventMaskForm);
        Clear(w, ModEventChnMaskForm);
        Clear(w, KrlpChannels);
        Clear(w, MeasDataLog);
        Clear(w, frmModuleStatusQ580M7);
        Clear(w, ResetDlg);
        Clear(w, PidParamForm);
        Clear(w, HVSource);
        Clear(w, externalInhibit);
        Clear(w, delayedTrip);
        // The entry is a QWidget pointer; the virtual destructor makes the form's own destructor
        // run.
        delete w;
    }
}

// A reference to the live list, not a copy: it shrinks while DestroyForms runs, so a loop over it
// must not create or destroy the forms.
const std::vector<QWidget*>& AllForms() { return Created(); }
