// Common ground of the service dialogs: the conversion of typed numbers with the boxes
// for what is refused, the number texts the dialogs print, and their buttons.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class QPushButton;
class QWidget;
class VclTimer;

namespace service {

// The typed text with the system's decimal separator in place of the first ',' or '.'.
QString NormalizeDecimal(const QString& text);
// A whole decimal number (blanks around it and a sign allowed); false for anything else.
bool ParseInteger(const QString& text, int64_t* value);
// A decimal number with ',' or '.' as separator; false for anything else (also inf and nan).
bool ParseNumber(const QString& text, double* value);

// Beep and the box "Input value doesn't match!" with the typed text.
void RejectInput(const QString& text);
// The box for a text that is no number: the conversion error the command ends with.
void NotANumber(const QString& text, bool integer);
// The typed whole number, or the conversion error box and nothing.
std::optional<int64_t> TypedInteger(const QString& text);
// The typed decimal number, or the conversion error box and nothing.
std::optional<double> TypedNumber(const QString& text);
// The typed decimal number as a 32-bit float: the conversion error box, or the box "Input error!"
// for a number beyond the float range, and nothing.
std::optional<float> TypedFloat(const QString& text);
// The box "Input error!" with the text, for a typed value outside its range.
void OutOfRange(const QString& text);
// The box for a command that needs a choice in a list where none is made.
void NoSelection();

// A button of a dialog: its caption, its object name and what a click does. Only the button
// asked for becomes the one Enter presses.
QPushButton* MakeButton(QWidget* parent, const QString& caption, const char* name, std::function<void()> onClick,
                        bool enterPresses = false);

// Shortest decimal text of a value (up to 15 significant digits, no trailing zeros), with the
// system's decimal separator.
QString GeneralText(double value);
// Fixed-point text with at least minInt integer digits and the given decimals ("00.00": 2, 2;
// "0.000": 1, 3; "##0.": 1, 0; "####.00": 0, 2, where 0.5 prints as ".50"), with the system's
// decimal separator.
QString PatternText(double value, int minInt, int decimals);

}  // namespace service
