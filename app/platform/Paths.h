// Where the program keeps and finds its files on this platform.
#pragma once

#include <QString>

namespace platform {

// The per-user settings folder: $XDG_CONFIG_HOME (else ~/.config), then the maker folder
// "tavr Morandik GmbH" and the program folder "Hevoran"; ends with a '/'.
QString SettingsFolder();
// The settings folder followed by the name (a file name or a relative path); no check that it exists.
QString SettingsFilePath(const QString& name);

// The program's own folder (where the executable lies); the driver libraries are loaded from here.
QString ProgramFolder();
// Tests may point the program folder elsewhere; an empty text restores the real one.
void SetProgramFolderOverride(const QString& folder);

// The installation folder: the setting "InstallPath" (first line of install.cfg in the settings
// folder) when present, else the install prefix (the folder above the program's folder).
// No trailing '/'.
QString InstallFolder();

// The file name a driver library has on this platform: "kovilink.dll" -> "libkovilink.so".
// Names without the ".dll" ending are kept.
QString LibraryFileName(const QString& name);
// Absolute path of a driver library in the program's folder; an absolute name is kept as is.
QString LibraryPath(const QString& name);

}  // namespace platform
