// The program's version resource: the release comes from the build (HEVORAN_RELEASE).
#pragma once

#include <QString>

namespace platform {

// The value of a key of the program's version resource: "FileVersion" and "ProductVersion"
// give the release as four numbers ("1.0.0" becomes "1.0.0.0"), "CompanyName" the maker,
// "ProductName" and "InternalName" the program's name; other keys give an empty text.
QString VersionValue(const QString& key);

}  // namespace platform
