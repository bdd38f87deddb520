// The service access codes of the password boxes. They are settings of the program: the file
// Access.cfg in the settings folder may replace any of them, one line per code, the key, a tab
// and the code ("Temperature\tPyrnodaskel"); a key given several times lists several codes.
// Keys without a line in the file keep their configured defaults.
#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// The codes for a key: "KPV", "KPZ" (five), "Identifier", "Bitrate", "Temperature",
// "UserDefinitions", and for the control windows "WindowFlash", "WindowAdjustment", "WindowSetup",
// "WindowChannels", "WindowNominals"; for the crate windows "CrateFlash", "CrateReset", "CrateDbtNmt";
// an unknown key has no code.
QStringList AccessCodes(const QString& key);
// True when the entry equals one of the key's codes exactly (case-sensitive).
bool MatchesAccessCode(const QString& key, const QString& entry);
// Reads Access.cfg again (tests change the settings folder).
void ReloadAccessCodes();

}  // namespace platform
