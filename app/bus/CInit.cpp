/*
 * Turns resolution settings into display text. The constructors fill two class tables with
 * defaults, then let the settings text overwrite single entries, so a missing file or skipped line
 * leaves usable values. The getters read those tables, FormatOf builds a printf format and a
 * divisor from them, and FormatValue applies both. The unit texts come from the same exponents, so
 * number and unit agree when both are asked for the same class.
 */
#include "bus/CInit.h"

#include "platform/Paths.h"
#include "platform/TextFile.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>
#include <cstring>

CInit* Init = nullptr;

// The fallback is built on the first call, even when Init is already set, and keeps what it read
// then.
const CInit& CurrentInit() {
    static const CInit defaults;  // the built-in classes and the settings folder's res.cfg
    return Init ? *Init : defaults;
}

namespace {

// Text past this point is cut off before parsing, so a unit written there has no effect.
constexpr int kMaxLine = 39;       // class lines are read up to this many characters
constexpr int kMaxField = 40;      // largest width or precision a format gets
const QChar kMicro(0x00B5);

enum class Section { None, Voltage, Current };

// Skips leading blanks and tabs, then compares a prefix: text directly after the word still
// matches.
bool BeginsWith(const QString& line, const char* word) {
    int i = 0;
    while (i < line.size() && (line[i] == QLatin1Char(' ') || line[i] == QLatin1Char('\t'))) ++i;
    return line.mid(i).startsWith(QLatin1String(word));
}

// "class <n>" and "digits <m>" of a class line; false when either is missing.
bool ParseClassLine(const QString& line, long long* cls, long long* digits) {
    // The two patterns are searched separately, so their order in the line doesn't matter. A
    // number too large for long long fails the conversion and rejects the line.
    static const QRegularExpression classRe(QStringLiteral("class (-?\\d+)"));
    static const QRegularExpression digitsRe(QStringLiteral("digits (-?\\d+)"));
    const auto c = classRe.match(line);
    const auto d = digitsRe.match(line);
    if (!c.hasMatch() || !d.hasMatch()) return false;
    bool ok1 = false;
    bool ok2 = false;
    *cls = c.captured(1).toLongLong(&ok1);
    *digits = d.captured(1).toLongLong(&ok2);
    return ok1 && ok2;
}

// Compares before narrowing, so a large value can't wrap when it becomes an int.
int Clamp(long long v, int lo, int hi) {
    if (v < lo) return lo;
    if (v > hi) return hi;
    return static_cast<int>(v);
}

}  // namespace

QString IntToText(int value) { return QString::number(value); }

CInit::CInit() {
    // Must come first: the tables have no initial values, and a failed read leaves them untouched.
    SetDefaults();
    ReadResolutionConfig(platform::SettingsFilePath(QStringLiteral("res.cfg")));
}

CInit::CInit(const QString& resPath) {
    SetDefaults();
    ReadResolutionConfig(resPath);
}

void CInit::SetDefaults() {
    for (int i = 0; i < kClasses; ++i) {
        // Two bytes copy the terminator too, which atoi relies on later.
        std::memcpy(voltage_[i].digits, "6", 2);
        voltage_[i].exponent = 0;
        std::memcpy(current_[i].digits, "6", 2);
        current_[i].exponent = -3;
    }
}

bool CInit::ReadResolutionConfig(const QString& path) {
    QByteArray bytes;
    if (!platform::ReadFile(path, &bytes)) return false;
    ReadResolutionText(bytes);
    return true;
}

void CInit::ReadResolutionText(const QByteArray& bytes) {
    Section section = Section::None;
    for (const QString& whole : platform::Lines(bytes)) {
        const QString line = whole.left(kMaxLine);
        // Outside a section only a section word counts; class lines here are passed over.
        if (section == Section::None) {
            for (const QString& word : platform::Tokens(line.toLatin1())) {
                if (word == QLatin1String("[voltage]")) {
                    section = Section::Voltage;
                    break;
                }
                if (word.startsWith(QLatin1String("[current]"))) {
                    section = Section::Current;
                    break;
                }
            }
            continue;
        }
        if (section == Section::Voltage && BeginsWith(line, "[current]")) {
            section = Section::Current;
            continue;
        }
        // After this a further section word can open a section again, and a repeated class
        // overwrites its earlier entry.
        if (section == Section::Current && BeginsWith(line, "[end]")) {
            section = Section::None;
            continue;
        }
        long long cls = 0;
        long long digits = 0;
        if (!ParseClassLine(line, &cls, &digits)) continue;
        if (cls < 0 || cls >= kClasses) continue;
        if (section == Section::Voltage) {
            // One significant digit character: counts that do not fit are skipped.
            if (digits < 0 || digits > 9) continue;
            Class& c = voltage_[cls];
            const QByteArray text = QByteArray::number(digits);
            std::memset(c.digits, 0, sizeof c.digits);
            std::memcpy(c.digits, text.constData(), static_cast<size_t>(text.size()));
            c.exponent = line.contains(QLatin1String("kV")) ? 3 : 0;
        } else {
            // Two digits plus the terminator fill the three-byte field exactly.
            if (digits < 0 || digits > 99) continue;
            Class& c = current_[cls];
            const QByteArray text = QByteArray::number(digits);
            std::memset(c.digits, 0, sizeof c.digits);
            std::memcpy(c.digits, text.constData(), static_cast<size_t>(text.size()));
            if (line.contains(QString(kMicro) + QLatin1Char('A'))) {
                c.exponent = -6;
            } else if (line.contains(QLatin1String("mA"))) {
                c.exponent = -3;
            } else {
                c.exponent = 0;
            }
        }
    }
}

// Maps a class outside the table to -1, for which the getters return the same values as
// SetDefaults sets.
int CInit::Index(int cls) { return (cls >= 0 && cls < kClasses) ? cls : -1; }

int CInit::GetVoltageDigits(int cls) const {
    const int i = Index(cls);
    return i < 0 ? 6 : std::atoi(voltage_[i].digits);
}

int CInit::GetCurrentDigits(int cls) const {
    const int i = Index(cls);
    return i < 0 ? 6 : std::atoi(current_[i].digits);
}

double CInit::GetVoltageExponent(int cls) const {
    const int i = Index(cls);
    return i < 0 ? 0.0 : voltage_[i].exponent;
}

double CInit::GetCurrentExponent(int cls) const {
    const int i = Index(cls);
    return i < 0 ? -3.0 : current_[i].exponent;
}

QString CInit::VoltageUnitText(int cls) const {
    // Exact comparison works because the exponents are small whole numbers, which a double holds
    // exactly.
    return GetVoltageExponent(cls) == 3.0 ? QStringLiteral("kV") : QStringLiteral("V");
}

QString CInit::CurrentUnitText(int cls) const {
    const double e = GetCurrentExponent(cls);
    if (e == -6.0) return QString(kMicro) + QLatin1Char('A');
    if (e == -3.0) return QStringLiteral("mA");
    return QStringLiteral("A");
}

QString CInit::FormatOf(char kind, double nominal, int cls, double* scale) const {
    *scale = 1.0;
    // The logarithm of zero or of a non-finite nominal gives no usable width.
    if (nominal == 0.0 || !std::isfinite(nominal)) return QStringLiteral("%6g");
    if (kind == 'R') return QStringLiteral("%2.5f");
    if (kind == 'V') {
        const double e = GetVoltageExponent(cls);
        const int d = GetVoltageDigits(cls);
        *scale = std::pow(10.0, e);
        const double x = nominal / *scale;
        long long w = 0;
        // w counts the digits before the decimal point, and the rest of d become decimals. With d
        // = 6 in kV, a nominal of 6000 gives x = 6, w = 1 and "%1.5f". A nominal of 0.5 in V gives
        // w = -1, so the width clamps to 0 and the format is "%0.7f".
        if (nominal >= 1.0) {
            w = static_cast<long long>(std::trunc(std::log10(x) + 1.0));
        } else if (nominal > 0.0) {
            w = static_cast<long long>(std::trunc(std::log10(x) - 1.0));
        }
        return QString::asprintf("%%%d.%df", Clamp(w, 0, kMaxField), Clamp(d - w, 0, kMaxField));
    }
    if (kind == 'C') {
        const double e = GetCurrentExponent(cls);
        const int d = GetCurrentDigits(cls);
        *scale = std::pow(10.0, e);
        const double x = nominal / *scale;
        // With d = 6 in mA, a nominal of 0.02 gives x = 20, w = 2 and "%2.4f".
        if (x >= 1.0) {
            const long long w = static_cast<long long>(std::trunc(std::log10(x) + 1.0));
            return QString::asprintf("%%%d.%df", Clamp(w, 0, kMaxField), Clamp(d - w, 0, kMaxField));
        }
        // Below one unit, one digit is set aside for the leading zero: d = 6 gives "%0.5f".
        // Negative nominals also end here.
        return QString::asprintf("%%0.%df", Clamp(d - 1, 0, kMaxField));
    }
    return QStringLiteral("%6g");
}

QString CInit::FormatValue(char kind, double nominal, double value, int cls) const {
    double scale = 1.0;
    // FormatOf sets scale along with the format, so it has to run before the division below.
    const QString format = FormatOf(kind, nominal, cls, &scale);
    // Qt's printf formats in the C locale whatever the operator's locale is.
    return QString::asprintf(format.toLatin1().constData(), value / scale);
}

QString CInit::ReadInstallPath(const QString& relativePath, const QString& valueName) const {
    if (valueName != QLatin1String("Path")) return relativePath;
    QString rel = relativePath;
    rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // No separator is added between the two parts; one has to be in the folder text or at the
    // start of rel.
    return platform::InstallFolder() + rel;
}
