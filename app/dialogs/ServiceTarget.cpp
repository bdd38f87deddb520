/*
 * Turns typed text into numbers and numbers into text for the service dialogs, using the system's
 * decimal separator both ways. The Parse functions only report success; the Typed functions build
 * on them, show a message box on failure and return an empty optional, so a caller just has to
 * stop.
 */
#include "dialogs/ServiceTarget.h"

#include "platform/OperatorDialogs.h"

#include <QLocale>
#include <QPushButton>

#include <cmath>
#include <limits>
#include <cstdio>

namespace service {

QString NormalizeDecimal(const QString& text) {
    QString t = text.trimmed();
    const QChar sep = QLocale().decimalPoint().at(0);
    for (int i = 0; i < t.size(); ++i) {
        // Replaces only the first mark that differs from the separator. With a comma locale "1.5"
        // becomes "1,5"; with a point locale "1,234.5" becomes "1.234.5", which then fails to
        // parse.
        if ((t[i] == QLatin1Char(',') || t[i] == QLatin1Char('.')) && t[i] != sep) {
            t[i] = sep;
            break;
        }
    }
    return t;
}

bool ParseInteger(const QString& text, int64_t* value) {
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok, 10);
    if (!ok) return false;
    *value = v;
    return true;
}

bool ParseNumber(const QString& text, double* value) {
    const QString t = NormalizeDecimal(text);
    if (t.isEmpty()) return false;
    QLocale locale;
    // Thousands separators are refused in this pass, so they are not silently dropped from a
    // number.
    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    double v = locale.toDouble(t, &ok);
    if (!ok) v = QLocale::c().toDouble(t, &ok);
    // The caller's value is written only after this check, so it keeps its old content on failure.
    if (!ok || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

void RejectInput(const QString& text) {
    platform::Beep();
    platform::MessageBox(platform::MessageRequest{text, QStringLiteral("Input value doesn't match!"),
                                                  platform::Buttons::Ok, platform::Icon::None, platform::Answer::Ok});
}

void NotANumber(const QString& text, bool integer) {
    // Both texts go in with one arg call, so a "%2" typed by the operator is shown as typed and
    // not replaced.
    platform::MessageBox(platform::MessageRequest{
        QStringLiteral("'%1' is not a valid %2 value").arg(text, integer ? QStringLiteral("integer")
                                                                         : QStringLiteral("floating point")),
        QStringLiteral("Error"), platform::Buttons::Ok, platform::Icon::Error, platform::Answer::Ok});
}

std::optional<int64_t> TypedInteger(const QString& text) {
    int64_t value = 0;
    if (ParseInteger(text, &value)) return value;
    NotANumber(text, true);
    return std::nullopt;
}

std::optional<double> TypedNumber(const QString& text) {
    double value = 0;
    if (ParseNumber(text, &value)) return value;
    NotANumber(text, false);
    return std::nullopt;
}

std::optional<float> TypedFloat(const QString& text) {
    const std::optional<double> v = TypedNumber(text);
    if (!v) return std::nullopt;
    // Checked before the cast, because converting a double beyond the float range is undefined.
    // 1e39 is a valid double but ends here.
    if (std::fabs(*v) > static_cast<double>(std::numeric_limits<float>::max())) {
        OutOfRange(QStringLiteral("%1 is beyond the range of the value (%2 at most).")
                       .arg(text.trimmed())
                       .arg(static_cast<double>(std::numeric_limits<float>::max()), 0, 'g', 9));
        return std::nullopt;
    }
    return static_cast<float>(*v);
}

void OutOfRange(const QString& text) {
    platform::MessageBox(platform::MessageRequest{text, QStringLiteral("Input error!"), platform::Buttons::Ok,
                                                  platform::Icon::Error, platform::Answer::Ok});
}

void NoSelection() {
    platform::MessageBox(platform::MessageRequest{QStringLiteral("List index out of bounds (-1)"),
                                                  QStringLiteral("Error"), platform::Buttons::Ok,
                                                  platform::Icon::Error, platform::Answer::Ok});
}

QPushButton* MakeButton(QWidget* parent, const QString& caption, const char* name, std::function<void()> onClick,
                        bool enterPresses) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(enterPresses);
    // The parent is also the context of the connection, so the handler is no longer called once
    // the parent is destroyed.
    QObject::connect(button, &QPushButton::clicked, parent, std::move(onClick));
    return button;
}

namespace {
QString WithLocaleSeparator(QString t) {
    const QChar sep = QLocale().decimalPoint().at(0);
    if (sep != QLatin1Char('.')) t.replace(QLatin1Char('.'), sep);
    return t;
}
}  // namespace

QString GeneralText(double value) {
    char buf[64];
    // Fifteen digits hide binary rounding: 0.1 + 0.2 prints as 0.3. Very large or small values
    // come out with an exponent.
    std::snprintf(buf, sizeof buf, "%.15g", value);
    return WithLocaleSeparator(QString::fromLatin1(buf));
}

QString PatternText(double value, int minInt, int decimals) {
    char buf[96];
    // The width counts the point and a minus sign too. For 5.5 with 2 and 2 it is 2 + 3 = 5,
    // giving "05.50". It is a minimum, so larger numbers simply take more room.
    const int width = minInt + (decimals > 0 ? decimals + 1 : 0) + (value < 0 ? 1 : 0);
    std::snprintf(buf, sizeof buf, "%0*.*f", width, decimals, value);
    QString text = QString::fromLatin1(buf);
    // No integer digit asked for: a zero before the point goes ("-0.50" -> "-.50").
    const int zero = text.startsWith(QLatin1Char('-')) ? 1 : 0;
    if (minInt == 0 && decimals > 0 && text.mid(zero, 2) == QLatin1String("0.")) text.remove(zero, 1);
    // Comes last because the zero test above looks for a point.
    return WithLocaleSeparator(text);
}

}  // namespace service
