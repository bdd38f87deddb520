/*
 * Rounds a value to its significant digits first and only then chooses between fixed-point and
 * exponent form.
 */
#include "platform/NumberText.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace platform {

QString LoggerTemperatureText(double celsius) { return FixedSignificantText(celsius, 4, 2); }

QString FixedSignificantText(double value, int significant, int decimals) {
    const QString point = QLocale().decimalPoint();
    if (std::isnan(value)) return QStringLiteral("NAN");
    if (std::isinf(value)) return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // The lower bound keeps the precision used below from going negative.
    significant = std::clamp(significant, 1, 17);
    // The significant digits first, then the decimals of what is left.
    const double rounded =
        std::strtod(QString::asprintf("%.*e", significant - 1, value).toLatin1().constData(), nullptr);
    // The limit is tested on the rounded value: with 4 digits 9999.6 has become 10000, reaches
    // 10^4 and gives "1.000E+04". The zero test also catches -0.0, which would print with a minus
    // sign.
    QString text = std::fabs(rounded) >= std::pow(10.0, significant)
                       ? QString::asprintf("%.*E", significant - 1, rounded)
                       : QString::asprintf("%.*f", decimals, rounded == 0.0 ? 0.0 : rounded);
    text.replace(QLatin1Char('.'), point);
    return text;
}

}  // namespace platform
