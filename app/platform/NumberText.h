// Number texts the logger lines and the control windows' records share.
#pragma once

#include <QString>

namespace platform {

// A temperature as fixed-point text with two decimals, rounded to four significant digits, with
// the operator's decimal separator ("23.50"; "1.235E+04" when four digits cannot hold it).
QString LoggerTemperatureText(double celsius);
// A value rounded to `significant` digits, then as fixed-point text with `decimals` decimals and
// the operator's decimal separator (exponent form when the digits cannot hold it).
QString FixedSignificantText(double value, int significant, int decimals);

}  // namespace platform
