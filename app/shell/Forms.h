// The program's forms: every window and dialog is created once at start-up, in a fixed order
// (the main window first), and exists until exit; all but the main window are only shown and
// hidden. Each form is reached through one global pointer named after its form object.
//
// Form classes and the files that hold them (creation order; global pointer = form object):
//  no. class                    file                                     form object
//   1  THVMainForm              app/shell/Tavrhvm.h/.cpp                 HVMainForm
//   2  TCAN_HW_Dialog           app/dialogs/Canhw.h/.cpp                 CAN_HW_Dialog
//   3  TAboutbox                app/shell/Infobox.h/.cpp                 Aboutbox
//   4  THV831xxx                app/windows/Hvvset16ch.h/.cpp            HV831xxx
//   5  TSupplies                app/dialogs/Supply.h/.cpp                Supplies
//   6  THV832xxx                app/windows/Hvvset8ch.h/.cpp             HV832xxx
//   7  TConfig                  app/dialogs/Confighvm.h/.cpp             Config
//   8  THWLim                   app/dialogs/Hwcvlimit.h/.cpp             HWLim
//   9  TKPVflash                app/flash/Flashkpv.h/.cpp                KPVflash
//  10  TFlashAllKPVs            app/flash/Flashallkpv.h/.cpp             FlashAllKPVs
//  11  THV833xxx                app/windows/Hvviset8ch.h/.cpp            HV833xxx
//  12  TCrateContr              app/crate/Systemcrate.h/.cpp             CrateContr
//  13  TCrateWin                app/crate/Cratebox.h/.cpp                CrateWin
//  14  TKFPflash                app/flash/Flashkfp.h/.cpp                KFPflash
//  15  THV815xxx                app/windows/Hvviset16ch.h/.cpp           HV815xxx
//  16  TIDCfg                   app/dialogs/Identcfg.h/.cpp              IDCfg
//  17  TPForm                   app/dialogs/Progressform.h/.cpp          PForm
//  18  TBtrForm                 app/dialogs/Bitrate.h/.cpp               BtrForm
//  19  THV861xxx                app/windows/Hvvset2chstd.h/.cpp          HV861xxx
//  20  THV862xxx                app/windows/Hvvset2chhp.h/.cpp           HV862xxx
//  21  TCfgNIM                  app/windows/Cfgjpv.h/.cpp                CfgNIM
//  22  THV834xxx                app/windows/Hvviset8chf.h/.cpp           HV834xxx
//  23  TDBTNMT                  app/dialogs/Idtnmt.h/.cpp                DBTNMT
//  24  TTempForm                app/dialogs/Modtemp.h/.cpp               TempForm
//  25  TColorForm               app/dialogs/Color.h/.cpp                 ColorForm
//  26  THV832xx3                app/windows/Hvvset8chm.h/.cpp            HV832xx3
//  27  TGroupStatusMask         app/dialogs/Groupstatmask.h/.cpp         GroupStatusMask
//  28  THV835xxx                app/windows/Vmecanhviset12ch.h/.cpp      HV835xxx
//  29  THV831xxxf               app/windows/Hvvset16chflt.h/.cpp         HV831xxxf
//  30  TPrfDlg                  app/shell/Initorvat.h/.cpp               PrfDlg
//  31  TChnStatCtrlInfo         app/dialogs/Chnstatctrl.h/.cpp           ChnStatCtrlInfo
//  32  TModStatCtrlInfo         app/dialogs/Modstatctrl.h/.cpp           ModStatCtrlInfo
//  33  TKPZFlash                app/flash/Flashkpz.h/.cpp                KPZFlash
//  34  TExgPolSwitch            app/dialogs/Polswitch.h/.cpp             ExgPolSwitch
//  35  TFlashAllKPZs            app/flash/Flashallkpz.h/.cpp             FlashAllKPZs
//  36  TSetGrp                  app/dialogs/Setgroup.h/.cpp              SetGrp
//  37  TStatGrp                 app/dialogs/Statgroup.h/.cpp             StatGrp
//  38  TMonGrp                  app/dialogs/Mongroup.h/.cpp              MonGrp
//  39  TBoundForm               app/windows/Bounds.h/.cpp                BoundForm
//  40  TuserDefinition          app/dialogs/Usrnomdefn.h/.cpp            userDefinition
//  41  TTrpGrp                  app/dialogs/Trpgroup.h/.cpp              TrpGrp
//  42  TADCSPS                  app/dialogs/Adcspscommongnd.h/.cpp       ADCSPS
//  43  TModCtrlForm             app/shell/Modcontrol.h/.cpp              ModCtrlForm
//  44  TChnEventMaskForm        app/shell/Chnevntmsk.h/.cpp              ChnEventMaskForm
//  45  TModEventMaskForm        app/shell/Modevntmsk.h/.cpp              ModEventMaskForm
//  46  TModEventChnMaskForm     app/shell/Modevntchnmsk.h/.cpp           ModEventChnMaskForm
//  47  TKrlpChannels            app/windows/Krlp_hv_channels.h/.cpp      KrlpChannels
//  48  TMeasDataLog             app/shell/Measurementdata.h/.cpp         MeasDataLog
//  49  TfrmModuleStatusQ580M7   app/dialogs/Modulestatus_q580m7.h/.cpp   frmModuleStatusQ580M7
//  50  TResetDlg                app/dialogs/Resetcan.h/.cpp              ResetDlg
//  51  TPidParamForm            app/dialogs/Pidparam.h/.cpp              PidParamForm
//  52  THVSource                app/dialogs/Modulehvsource.h/.cpp        HVSource
//  53  TexternalInhibit         app/dialogs/Externalinhibitform.h/.cpp   externalInhibit
//  54  TdelayedTrip             app/dialogs/Delayedtripform.h/.cpp       delayedTrip
#pragma once

#include <vector>

class QWidget;

// Installs what the models and the bus layer see of the forms (Surroundings.h), then creates the
// 54 forms in the order above; a second call does nothing.
void CreateForms();
// Deletes the forms, newest first, and clears their global pointers.
void DestroyForms();
// The forms in creation order (empty before CreateForms).
const std::vector<QWidget*>& AllForms();
