/*
 * Converts numbers between text and value in the operator's locale, builds and tests ramp-down
 * words, and maps a channel to its groups. Nothing here talks to a module; callers pass in the
 * words and records and send the results themselves. The two mappings follow the same split of a
 * module into halves, so a channel has the same member bit in its trip group and its monitoring
 * group.
 */
#include "dialogs/GroupBroadcast.h"

#include <QLocale>

#include <charconv>
#include <cmath>

namespace {

uint8_t ClampGroup(int g) { return static_cast<uint8_t>(g > 63 ? 63 : g); }
// A channel with no bit among the sixteen gets the empty mask 0, and the shift stays within range.
uint16_t Bit(int b) { return b >= 0 && b < 16 ? static_cast<uint16_t>(1u << b) : 0; }
bool SixteenChannelClass(uint8_t k) { return k >= 24 && k <= 27; }

}  // namespace

namespace group0 {

bool ParseTypedNumber(const QString& text, double* value) {
    QString t = text.trimmed();
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::RejectGroupSeparator);
    const QString point = locale.decimalPoint();
    // Only the first comma is turned into a point. Where the point is the decimal separator,
    // "1,234" therefore reads as 1.234, and "1,2,3" is refused because a comma is left over.
    if (t.contains(QLatin1Char(',')) && point == QLatin1String(".")) t[t.indexOf(QLatin1Char(','))] = QLatin1Char('.');
    if (t.contains(QLatin1Char('.')) && point == QLatin1String(",")) t[t.indexOf(QLatin1Char('.'))] = QLatin1Char(',');
    bool ok = false;
    const double v = locale.toDouble(t, &ok);
    if (!ok || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

// The shortest form may be an exponent: 500000 becomes "5e+05", while 250000 stays "250000".
QString DefaultText(float value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, static_cast<int>(result.ptr - buffer));
    const QString point = QLocale().decimalPoint();
    if (point != QLatin1String(".")) text.replace(QLatin1Char('.'), point);
    return text;
}


uint16_t ExternalInhibitWord(uint16_t staged) {
    return GroupWord(staged)
        .SetType(GroupType::Monitoring)
        .SetAction(kRampDownAction)
        .SetMod0(true)
        .SetItem(kExternalInhibitItem)
        .SetMaster(0)
        .Bits();
}

bool ExternalInhibitConfigured(const GroupRecord& record, uint16_t mask) {
    const GroupWord w(record.config);
    return record.members == mask && w.Type() == GroupType::Monitoring && w.Action() == kRampDownAction &&
           w.Mod0() && w.Item() == kExternalInhibitItem && w.Master() == 0;
}

bool OverCurrentConfigured(const GroupRecord& record, uint16_t mask) {
    const GroupWord w(record.config);
    return record.members == mask && w.Type() == GroupType::Timeout && w.Action() == kRampDownAction &&
           (w.Timeout() == 500 || w.Timeout() == 504);
}

uint8_t TripGroupOfChannel(uint8_t channel, uint8_t deviceClass, uint8_t channels, uint16_t* mask) {
    const int c = channel;
    int g = c;
    int bit = c;
    // The upper half of a split module counts its member bits from 0 again and has groups of its
    // own. Channel 20 of a 32-channel module of class 70 gets group 36 and bit 4; channel 10 of a
    // 16-channel module of class 24 gets group 18 and bit 2.
    if (deviceClass == 70 && channels == 32 && c >= 16) {
        g = c + 16;
        bit = c - 16;
    } else if (SixteenChannelClass(deviceClass) && channels == 16 && c >= 8) {
        g = c + 8;
        bit = c - 8;
    }
    if (mask) *mask = Bit(bit);
    return ClampGroup(g);
}

uint8_t MonitoringGroupOfChannel(uint8_t channel, uint8_t deviceClass, uint8_t channels, uint16_t* mask) {
    const int c = channel;
    int g = c + channels;
    int bit = c;
    // Each half's monitoring groups follow its trip groups: channel 20 here gets group 52 and bit
    // 4. Without a split they follow the trip groups of all channels, so channel 3 of 8 gets group
    // 11.
    if (deviceClass == 70 && channels == 32) {
        g = c >= 16 ? c + 32 : c + 16;
        bit = c >= 16 ? c - 16 : c;
    } else if (SixteenChannelClass(deviceClass) && channels == 16) {
        g = c >= 8 ? c + 16 : c + 8;
        bit = c >= 8 ? c - 8 : c;
    }
    if (mask) *mask = Bit(bit);
    return ClampGroup(g);
}

}  // namespace group0
