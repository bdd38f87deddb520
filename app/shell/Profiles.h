// Profiles: the settings of every registered module in one text file (.prf), one section per
// module in registry order. The writer asks each module afresh for every item; the loader reads a
// file back, matches its sections to the registered modules and writes the values through the
// models' Set methods.
//
// Section layout (each value preceded by one tab; names alone on their lines; an empty line ends
// the section):
//   [ModulAdr] id / DeviceClass c / SerialNb s, then by family:
//   16-channel, I/O card, 8-channel 24-bit: GeneralStatus, FiltFr, Ramp, On/Off, KilEna, DAC, ITrip,
//     channel names, Nominal Voltage, Nominal Current
//   voltage-and-current, multi-channel: GeneralStatus, FiltFr, Ramp, On/Off, VDAC, IDAC, names,
//     Nominal Voltage, Nominal Current
//   KRLP: ModCtrl, Vramp, Iramp, On/Off, Vset, Iset, ChannelEventMask, names, Nominal Voltage,
//     Nominal Current, ModuleEventMask, ModuleEventChannelMask, 32 x "FlexGroupNumber n"
//   NIM: GeneralStatus (standard) or Adjust (high precision), Ramp, DAC, ITrip, Stat, ChnName,
//     two names, MaxValues
//
// The loader checks a whole file before it writes anything: a file that is damaged, truncated or
// holds a value out of range for its item is refused with a message that names the file, the line
// and what was expected, and no module receives a value from it.
#pragma once

#include "platform/OperatorDialogs.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class TCANComunicator;
class CHVMod16Std;
class CHVModIOStd;
class CHVMod24SHP;
class CHVMod8Std;
class CHVMod244SHP;
class CHVMod24f;
class CHVModNIMStd;
class CHVModNIMHP;

namespace profiles {

// The model objects of one registry entry (at most one is set in the program; the family order
// below is the order in which sections are written and matched).
struct ProfileModule {
    CHVMod16Std* mod16Std = nullptr;
    CHVModIOStd* modIOStd = nullptr;
    CHVMod24SHP* mod24SHP = nullptr;
    CHVMod8Std* mod8Std = nullptr;
    CHVMod244SHP* mod244SHP = nullptr;
    CHVMod24f* mod24f = nullptr;
    CHVModNIMStd* modNIMStd = nullptr;
    CHVModNIMHP* modNIMHP = nullptr;
};

// The entries of the registry, first to last (empty without a registry).
std::vector<ProfileModule> RegistryModules(const TCANComunicator* registry);

// ----- writer -----------------------------------------------------------------------------------
// The chosen file name with ".prf" appended unless it already contains ".prf".
QString ProfileFileName(const QString& chosen);
// Reads every item of every module over the bus and returns the sections, first to last. Lines end
// with "\n".
QByteArray BuildProfile(const std::vector<ProfileModule>& modules);

// ----- loader -----------------------------------------------------------------------------------
struct LoadResult {
    bool ok = true;           // false: the file was refused, nothing was written
    QString error;            // what is wrong and where (line number), when refused
    int sections = 0;         // sections in the file
    int applied = 0;          // section-to-module matches written
};
// Checks the whole text, matches its sections to the modules (by device class and serial number
// when matchSerial, else by device class and identifier word) and, when every matched section is
// sound, writes the values. Nothing is written when the result is not ok.
// beforeWriting runs once the file was found sound, before the first value is written.
LoadResult LoadProfile(const QByteArray& text, const std::vector<ProfileModule>& modules, bool matchSerial,
                       const std::function<void()>& beforeWriting = nullptr);

// ----- the profile option (InitORVAT.cfg) ---------------------------------------------------------
// The option as the settings file holds it: the number after the first tab of the first line is
// not 0. False when the file cannot be read or its line has no tab.
bool ReadProfileOption(const QString& path);
// "Profile sn. fit to modul sn.:", a tab, 0 or 1, a line end. False when it cannot be written.
bool WriteProfileOption(const QString& path, bool matchSerial, QString* error = nullptr);

// ----- file dialogs -----------------------------------------------------------------------------
// Shows the dialog; returns the chosen file (empty when cancelled) and the 1-based index of the
// filter the operator selected. While a test script answers the dialogs, the index is the one set
// with SetScriptedFilterIndex (1 unless set).
QString ChooseFile(const platform::FileRequest& request, int* filterIndex);
void SetScriptedFilterIndex(int index);

}  // namespace profiles
