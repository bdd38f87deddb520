/*
 * Answers version keys from the release text set at compile time, and maker and name keys from
 * constants.
 */
#include "platform/Release.h"

#include <QStringList>

#ifndef HEVORAN_RELEASE
#define HEVORAN_RELEASE ""
#endif

namespace platform {

QString VersionValue(const QString& key) {
    if (key == QLatin1String("FileVersion") || key == QLatin1String("ProductVersion")) {
        // QStringLiteral takes only a literal, so the build must define the macro with its quotes.
        QString release = QStringLiteral(HEVORAN_RELEASE).trimmed();
        if (release.isEmpty()) return QString();
        QStringList parts = release.split(QLatin1Char('.'));
        while (parts.size() < 4) parts << QStringLiteral("0");
        return parts.join(QLatin1Char('.'));
    }
    if (key == QLatin1String("CompanyName")) return QStringLiteral("tavr Morandik GmbH");
    if (key == QLatin1String("ProductName") || key == QLatin1String("InternalName")) return QStringLiteral("Hevoran");
    return QString();
}

}  // namespace platform
