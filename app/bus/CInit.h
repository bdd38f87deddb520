// CInit: the resolution classes (significant digits and unit of voltages and currents) read
// from res.cfg, the formatting of values for display, and the installation folder in front of
// the help and manual paths. One global instance (Init), created before any window.
#pragma once

#include <QByteArray>
#include <QString>

class CInit {
public:
    static constexpr int kClasses = 255;

    // Defaults for every class, then res.cfg of the settings folder.
    CInit();
    // Defaults, then the given res.cfg (tests).
    explicit CInit(const QString& resPath);

    void SetDefaults();
    // Reads a res.cfg; false when it cannot be opened (the classes keep what they had).
    bool ReadResolutionConfig(const QString& path);
    // The same from the file's bytes.
    void ReadResolutionText(const QByteArray& bytes);

    int GetVoltageDigits(int cls) const;
    int GetCurrentDigits(int cls) const;
    double GetVoltageExponent(int cls) const;
    double GetCurrentExponent(int cls) const;
    // "kV" or "V".
    QString VoltageUnitText(int cls) const;
    // "µA", "mA" or "A" (µ is the micro sign; Latin-1 byte 0xB5 in files).
    QString CurrentUnitText(int cls) const;

    // The display text of a value: kind 'V' voltage, 'C' current, 'R' ramp speed.
    QString FormatValue(char kind, double nominal, double value, int cls) const;
    // The printf format FormatValue applies (for tests and callers that print themselves);
    // *scale receives the divisor the value is divided by first.
    QString FormatOf(char kind, double nominal, int cls, double* scale) const;

    // The installation folder in front of a relative path, for the value name "Path"; backslashes of
    // the relative path become '/'. Any other value name leaves the path as it was.
    QString ReadInstallPath(const QString& relativePath, const QString& valueName) const;

private:
    struct Class {
        char digits[3];      // decimal text of the digits, one or two characters
        signed char exponent;
    };
    static int Index(int cls);
    Class voltage_[kClasses];
    Class current_[kClasses];
};

// The decimal text of an integer.
QString IntToText(int value);

extern CInit* Init;

// Init, or before it exists the built-in classes and the settings folder's res.cfg.
const CInit& CurrentInit();
