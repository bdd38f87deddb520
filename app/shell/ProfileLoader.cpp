// The profile loader: File > "&Open a profile". The whole file is checked and matched to the
// registered modules first; only a sound file is then written to the modules.
#include "shell/Profiles.h"

#include "bus/CInit.h"
#include "bus/Cancom.h"
#include "models/CHVMod16Std.h"
#include "models/CHVMod244SHP.h"
#include "models/CHVMod24SHP.h"
#include "models/CHVMod24f.h"
#include "models/CHVMod8Std.h"
#include "models/CHVModIOStd.h"
#include "models/CHVModNIMHP.h"
#include "models/CHVModNIMStd.h"
#include "platform/Clock.h"
#include "platform/OperatorDialogs.h"
#include "platform/TextFile.h"
#include "platform/VclTimer.h"
#include "shell/Initorvat.h"
#include "dialogs/Progressform.h"
#include "shell/Tavrhvm.h"

#include <QCheckBox>
#include <QDir>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace profiles {

namespace {

constexpr int kMaxToken = 100;
// A name slot needs one byte more than this, for the closing zero that StoreName writes.
constexpr int kNameLength = 11;
// Upper bounds for the parser. They match the widths the Apply functions cast to, so a value that
// passed the parser loses no bits on its way to a module.
constexpr long long kMax16 = 0xFFFF;
constexpr long long kMax24 = 0xFFFFFF;
constexpr long long kMax32 = 0xFFFFFFFFLL;

// A place in the file: the byte offset and the 1-based number of the line it stands on.
struct Place {
    // Offset and line are saved and restored as a pair; moving one without the other would put
    // wrong line numbers into the messages.
    qsizetype pos = 0;
    int line = 1;
};

// The file as a stream of tokens and lines. Line ends are "\n" or "\r\n". The line number is
// counted as the reader moves, so that asking for it costs nothing.
class Reader {
public:
    explicit Reader(const QByteArray& text) : d_(text) {}

    Place Here() const { return here_; }
    void Seek(Place place) { here_ = place; }

    // The next run of non-blank characters (at most 100; a longer run goes on as the next token).
    // Empty at the end of the file. *crossedLine tells whether a line end was skipped before it.
    QByteArray Token(bool* crossedLine = nullptr, Place* start = nullptr) {
        bool crossed = false;
        while (here_.pos < d_.size() && IsBlank(d_[here_.pos])) {
            // Only '\n' counts as a line end. The '\r' of a "\r\n" pair is skipped as a blank, so
            // both kinds of file give the same numbers.
            if (d_[here_.pos] == '\n') {
                crossed = true;
                ++here_.line;
            }
            ++here_.pos;
        }
        if (crossedLine) *crossedLine = crossed;
        // Taken after the blanks, so a fault is reported on the line where the token stands and
        // not on the line before it.
        if (start) *start = here_;
        const qsizetype begin = here_.pos;
        while (here_.pos < d_.size() && !IsBlank(d_[here_.pos]) && here_.pos - begin < kMaxToken) ++here_.pos;
        return d_.mid(begin, here_.pos - begin);
    }
    // The rest of the current line without its line end; moves past the line end. nullopt when
    // the file has ended.
    std::optional<QByteArray> LineRest() {
        // A blank line gives an empty array, the end of the file gives nullopt. Name relies on the
        // difference: a blank line is an empty name, a missing line is a fault.
        if (here_.pos >= d_.size()) return std::nullopt;
        qsizetype end = d_.indexOf('\n', here_.pos);
        QByteArray line = d_.mid(here_.pos, (end < 0 ? d_.size() : end) - here_.pos);
        if (line.endsWith('\r')) line.chop(1);
        if (end < 0) {
            // A last line without a line end is still returned; the call after it gives nullopt.
            here_.pos = d_.size();
        } else {
            here_.pos = end + 1;
            ++here_.line;
        }
        return line;
    }

private:
    static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    // Only a reference is held, so the text must live as long as the reader.
    const QByteArray& d_;
    Place here_;
};

QString Quoted(const QByteArray& token) {
    // Cut to 40 characters to keep the message short. Latin-1 has a character for any byte, so odd
    // bytes in the file cannot fail to convert.
    return QStringLiteral("\"") + QString::fromLatin1(token.left(40)) + QStringLiteral("\"");
}

// Reads one section body (or head) and keeps the first fault with its line.
class Parser {
public:
    // After the first fault the reading methods, Line excepted, return at once with zero or empty
    // results and leave the reader where it is. A caller can therefore read a whole section in
    // sequence and ask Failed once at the end, but must then drop the values it got.
    explicit Parser(Reader& r) : r_(r) {}

    bool Failed() const { return failed_; }
    const QString& Error() const { return error_; }
    // The line the next token stands on.
    int Line() {
        // Reads one token ahead and goes back, so that the next call still finds it.
        const Place here = r_.Here();
        Place start;
        r_.Token(nullptr, &start);
        r_.Seek(here);
        return start.line;
    }

    void Fail(Place at, const QString& what) {
        // Later faults would mostly follow from the first, so the first message is the one that is
        // kept.
        if (failed_) return;
        failed_ = true;
        error_ = QStringLiteral("line %1: %2").arg(at.line).arg(what);
    }

    // The key word itself.
    void Key(const char* key) {
        if (failed_) return;
        Place start;
        const QByteArray t = r_.Token(nullptr, &start);
        if (t.isEmpty()) {
            Fail(start, QStringLiteral("the file ends where \"%1\" was expected").arg(QLatin1String(key)));
        } else if (t != key) {
            Fail(start, QStringLiteral("\"%1\" expected, found %2").arg(QLatin1String(key), Quoted(t)));
        }
    }
    // A decimal integer in [min, max]; sameLine: it must stand on the line of the key before it.
    long long Int(const QString& item, long long min, long long max, bool sameLine = true) {
        if (failed_) return 0;
        bool crossed = false;
        Place start;
        const QByteArray t = r_.Token(&crossed, &start);
        if (t.isEmpty()) {
            Fail(start, QStringLiteral("the file ends where the value of %1 was expected").arg(item));
            return 0;
        }
        // A short list is noticed here: when the next token stands on a later line it is the key
        // of the next item, and the message says that a value is missing instead of quoting that
        // key as a bad number.
        if (sameLine && crossed) {
            Fail(start, QStringLiteral("a value of %1 is missing").arg(item));
            return 0;
        }
        // IsInteger checks the form first; toLongLong then clears ok when the digits do not fit 64
        // bits, and that case ends in the same message.
        bool ok = IsInteger(t);
        const long long v = ok ? t.toLongLong(&ok) : 0;
        if (!ok) {
            Fail(start, QStringLiteral("%1 is not a whole number (%2)").arg(Quoted(t), item));
            return 0;
        }
        if (v < min || v > max) {
            Fail(start, QStringLiteral("%1 is out of range for %2 (%3 to %4)").arg(Quoted(t), item).arg(min).arg(max));
            return 0;
        }
        return v;
    }
    // A finite decimal number.
    double Number(const QString& item) {
        if (failed_) return 0.0;
        bool crossed = false;
        Place start;
        const QByteArray t = r_.Token(&crossed, &start);
        if (t.isEmpty()) {
            Fail(start, QStringLiteral("the file ends where the value of %1 was expected").arg(item));
            return 0.0;
        }
        if (crossed) {
            Fail(start, QStringLiteral("a value of %1 is missing").arg(item));
            return 0.0;
        }
        bool ok = false;
        const double v = t.toDouble(&ok);
        if (!ok || !std::isfinite(v)) {
            Fail(start, QStringLiteral("%1 is not a number (%2)").arg(Quoted(t), item));
            return 0.0;
        }
        return v;
    }
    // Nothing but blanks may follow on the line; moves past its line end.
    void EndOfLine(const QString& item) {
        if (failed_) return;
        const Place start = r_.Here();
        const std::optional<QByteArray> rest = r_.LineRest();
        // The end of the file counts as the end of the line, so the last item needs no line end.
        // Example: for "Ramp 5 6" with one value read, the rest "6" is a fault.
        if (rest && !rest->trimmed().isEmpty())
            Fail(start, QStringLiteral("more values than expected for %1: %2").arg(item, Quoted(rest->trimmed())));
    }
    // A whole line as a channel name: at most the 11 characters of a name slot are kept.
    QByteArray Name() {
        if (failed_) return {};
        const Place start = r_.Here();
        const std::optional<QByteArray> line = r_.LineRest();
        if (!line) {
            Fail(start, QStringLiteral("the file ends inside the channel names"));
            return {};
        }
        // Blanks inside or before the name are kept, and characters beyond the eleventh are
        // dropped without a fault.
        return line->left(kNameLength);
    }
    // A line that must start with the key; the rest of it is not used.
    void KeyLine(const char* key) {
        if (failed_) return;
        Key(key);
        if (failed_) return;
        r_.LineRest();
    }

private:
    static bool IsInteger(const QByteArray& t) {
        // One leading sign is allowed, but at least one digit must follow. "+5" passes; "-", "5.0"
        // and "0x10" do not.
        int i = (t.startsWith('-') || t.startsWith('+')) ? 1 : 0;
        if (i >= t.size()) return false;
        for (; i < t.size(); ++i)
            if (t[i] < '0' || t[i] > '9') return false;
        return true;
    }

    Reader& r_;
    bool failed_ = false;
    QString error_;
};

enum class Family { Mod16, IO, Mod24, Mod8, Mod244, Krlp, NimStd, NimHP };

// The values of one section as read for one module.
struct Values {
    // ParseBody fills just the fields of its family and leaves the others zero or empty. status
    // takes GeneralStatus, ModCtrl or Adjust, whichever the family's section has.
    long long status = 0, filter = 0, ramp = 0, onMask = 0, kill = 0;
    // For the NIM families, c holds the two ramp values instead of event masks.
    std::vector<long long> a, b, c;   // DAC/VDAC/Vset-ramps..., ITrip/IDAC, event masks
    std::vector<double> fa, fb;       // KRLP set voltages and currents (display unit)
    double vramp = 0.0, iramp = 0.0;
    std::vector<QByteArray> names;
    long long moduleEventMask = 0, moduleEventChannelMask = 0;
    std::vector<std::pair<uint16_t, uint16_t>> groups;
    int vsetLine = 0, isetLine = 0;  // KRLP: where the set values stand
};

void IntList(Parser& p, const char* key, int count, long long max, std::vector<long long>& out) {
    // The list must have exactly count values on the line of its key: Int reports one too few,
    // EndOfLine one too many. The Apply functions index these lists without a size test, so the
    // lists of a failed body must not reach them.
    p.Key(key);
    for (int i = 0; i < count && !p.Failed(); ++i)
        out.push_back(p.Int(QStringLiteral("%1 of channel %2").arg(QLatin1String(key)).arg(i), 0, max));
    p.EndOfLine(QLatin1String(key));
}

void Names(Parser& p, int count, Values& v) {
    for (int i = 0; i < count && !p.Failed(); ++i) v.names.push_back(p.Name());
}

// "Nominal Voltage v" and "Nominal Current c": checked, not applied.
void NominalLines(Parser& p) {
    // The bounds lie near plus and minus 4.6e18, so in practice only the form of the number is
    // tested.
    const long long lo = std::numeric_limits<long long>::min() / 2, hi = std::numeric_limits<long long>::max() / 2;
    p.Key("Nominal");
    p.Key("Voltage");
    p.Int(QStringLiteral("Nominal Voltage"), lo, hi);
    p.EndOfLine(QStringLiteral("Nominal Voltage"));
    p.Key("Nominal");
    p.Key("Current");
    p.Int(QStringLiteral("Nominal Current"), lo, hi);
    p.EndOfLine(QStringLiteral("Nominal Current"));
}

long long KeyValue(Parser& p, const char* key, long long min, long long max) {
    // The line must hold the key and one value and nothing else.
    p.Key(key);
    const long long v = p.Int(QLatin1String(key), min, max);
    p.EndOfLine(QLatin1String(key));
    return v;
}

// Reads the body of a section for one module of the family; channels: the module's channel count
// (I/O card and KRLP).
Values ParseBody(Parser& p, Family f, int channels) {
    // The file must have the items in the order of these calls, since Key accepts just the one
    // word expected next. The result is usable only if the parser has not failed.
    Values v;
    switch (f) {
    case Family::Mod16:
    case Family::IO:
    case Family::Mod24: {
        const bool wide = f == Family::Mod24;
        v.status = KeyValue(p, "GeneralStatus", 0, 255);
        v.filter = KeyValue(p, "FiltFr", 0, kMax16);
        v.ramp = KeyValue(p, "Ramp", 0, wide ? kMax24 : kMax16);
        v.onMask = KeyValue(p, "On/Off", 0, kMax16);
        v.kill = KeyValue(p, "KilEna", 0, kMax16);
        const int dac = f == Family::Mod24 ? 8 : 16;
        // The trip count also sets the number of name lines. An I/O card has 16 DAC values but as
        // many trip values and names as it has channels; Mod24 has 8 of each.
        const int trip = f == Family::Mod24 ? 8 : f == Family::IO ? channels : 16;
        IntList(p, "DAC", dac, wide ? kMax24 : kMax16, v.a);
        IntList(p, "ITrip", trip, wide ? kMax24 : kMax16, v.b);
        Names(p, trip, v);
        NominalLines(p);
        break;
    }
    case Family::Mod8:
    case Family::Mod244: {
        const long long max = f == Family::Mod244 ? kMax24 : kMax16;
        v.status = KeyValue(p, "GeneralStatus", 0, 255);
        v.filter = KeyValue(p, "FiltFr", 0, kMax16);
        // The ramp has 16 bits for both families, although the DAC values of Mod244 have 24;
        // Apply244 casts it to 16 bits.
        v.ramp = KeyValue(p, "Ramp", 0, kMax16);
        v.onMask = KeyValue(p, "On/Off", 0, kMax16);
        IntList(p, "VDAC", 8, max, v.a);
        IntList(p, "IDAC", 8, max, v.b);
        Names(p, 8, v);
        NominalLines(p);
        break;
    }
    case Family::Krlp: {
        v.status = KeyValue(p, "ModCtrl", 0, kMax16);
        p.Key("Vramp");
        v.vramp = p.Number(QStringLiteral("Vramp"));
        p.EndOfLine(QStringLiteral("Vramp"));
        p.Key("Iramp");
        v.iramp = p.Number(QStringLiteral("Iramp"));
        p.EndOfLine(QStringLiteral("Iramp"));
        // The KRLP mask is 32 bits wide, unlike the 16 bits of the other families.
        v.onMask = KeyValue(p, "On/Off", 0, kMax32);
        // The line is noted now because CheckKrlpLimits runs after the whole body has been read
        // and needs it for its message.
        v.vsetLine = p.Line();
        p.Key("Vset");
        for (int i = 0; i < channels && !p.Failed(); ++i)
            v.fa.push_back(p.Number(QStringLiteral("Vset of channel %1").arg(i)));
        p.EndOfLine(QStringLiteral("Vset"));
        v.isetLine = p.Line();
        p.Key("Iset");
        for (int i = 0; i < channels && !p.Failed(); ++i)
            v.fb.push_back(p.Number(QStringLiteral("Iset of channel %1").arg(i)));
        p.EndOfLine(QStringLiteral("Iset"));
        IntList(p, "ChannelEventMask", channels, kMax16, v.c);
        Names(p, channels, v);
        NominalLines(p);
        v.moduleEventMask = KeyValue(p, "ModuleEventMask", 0, kMax16);
        v.moduleEventChannelMask = KeyValue(p, "ModuleEventChannelMask", 0, kMax16);
        // Exactly 32 group lines are required; with fewer, Key meets another word or the end of
        // the file and the section fails.
        for (int k = 0; k < 32 && !p.Failed(); ++k) {
            // The k-th group line goes to group k; the number written on it is not used.
            p.Key("FlexGroupNumber");
            p.Int(QStringLiteral("the group number"), 0, std::numeric_limits<int>::max());
            const long long members = p.Int(QStringLiteral("the members of group %1").arg(k), 0, kMax16);
            const long long config = p.Int(QStringLiteral("the configuration of group %1").arg(k), 0, kMax16);
            p.EndOfLine(QStringLiteral("FlexGroupNumber"));
            v.groups.emplace_back(static_cast<uint16_t>(members), static_cast<uint16_t>(config));
        }
        break;
    }
    case Family::NimStd:
    case Family::NimHP: {
        const long long max = f == Family::NimHP ? kMax24 : kMax16;
        v.status = KeyValue(p, f == Family::NimHP ? "Adjust" : "GeneralStatus", 0, 255);
        // Two ramp values, one per channel, limited to 255 because ApplyNim hands them on as
        // bytes.
        IntList(p, "Ramp", 2, 255, v.c);
        IntList(p, "DAC", 2, max, v.a);
        IntList(p, "ITrip", 2, max, v.b);
        // These lines must be present and in this order, though their contents are ignored. The
        // two names stand on the lines after "ChnName".
        p.KeyLine("Stat");
        p.KeyLine("ChnName");
        Names(p, 2, v);
        p.KeyLine("MaxValues");
        break;
    }
    }
    return v;
}

void StoreName(char* slot, const QByteArray& name) {
    // The slot must have room for 12 bytes: up to 11 characters and the zero. An empty name leaves
    // an empty string, so an old name does not survive.
    const int n = std::min<int>(static_cast<int>(name.size()), kNameLength);
    std::memcpy(slot, name.constData(), static_cast<size_t>(n));
    slot[n] = '\0';
}

ValueCell16 Cell16(long long v) {
    ValueCell16 c;
    // The cast relies on the parser having kept the value within 0 to 65535. The cell is marked
    // valid and gets the no-delay time text, as in the other cell makers below.
    c.value = static_cast<uint16_t>(v);
    c.valid = ValidMark;
    CopyTimeText(c.time, NoDelayTimeText);
    return c;
}
ValueCell24 Cell24(long long v) {
    ValueCell24 c;
    c.value = static_cast<uint32_t>(v);
    c.valid = ValidMark;
    CopyTimeText(c.time, NoDelayTimeText);
    return c;
}
ValueCell24Exp Cell24Exp(long long v) {
    ValueCell24Exp c;
    c.value = static_cast<uint32_t>(v);
    c.valid = ValidMark;
    CopyTimeText(c.time, NoDelayTimeText);
    return c;
}
ValueCellF CellF(double v) {
    ValueCellF c;
    c.value = static_cast<float>(v);
    c.valid = ValidMark;
    CopyTimeText(c.time, NoDelayTimeText);
    return c;
}

void Pause(int ms) { platform::WaitMs(ms); }

// Reads the item; while it differs from the wanted value, writes it (at most three times), pauses
// 10 ms and reads again.
template <class ReadFn, class WriteFn>
void VerifyWrite(ReadFn read, WriteFn write, uint16_t wanted) {
    // An item that already holds the wanted value is not written. Otherwise there are at most
    // three writes and four reads, and the load then goes on with the next item whatever the last
    // read gave.
    uint16_t held = read();
    for (int writes = 0; held != wanted && writes < 3; ++writes) {
        write();
        Pause(10);
        held = read();
    }
}

void Apply16(CHVMod16Std& m, const Values& v) {
    m.StoreModuleStatus(static_cast<uint8_t>(v.status));
    m.SetFilter(static_cast<uint16_t>(v.filter));
    const auto ramp = static_cast<uint16_t>(v.ramp);
    VerifyWrite([&] { return m.ReadVramp(); }, [&] { m.SetVramp(ramp); }, ramp);
    const auto on = static_cast<uint16_t>(v.onMask);
    // Written once without reading first, so this mask goes out even when the module already holds
    // it; the check follows after a pause.
    m.SetChannelOnMask(on);
    Pause(10);
    VerifyWrite([&] { return m.ReadChannelOnMask(); }, [&] { m.SetChannelOnMask(on); }, on);
    const auto kill = static_cast<uint16_t>(v.kill);
    VerifyWrite([&] { return m.ReadKillEnableMask(); }, [&] { m.SetKillEnableMask(kill); }, kill);
    for (uint8_t ch = 0; ch < 16; ++ch) {
        // The set and read calls below take no channel number and work on the selected channel, so
        // the selection must come first.
        m.SelectChannel(ch);
        const ValueCell16 cell = Cell16(v.a[ch]);
        VerifyWrite([&] { return m.ReadVset().value; }, [&] { m.SetVset(cell); }, cell.value);
        // Pauses after channels 0, 4, 8 and 12, which spreads the requests of one pass over at
        // least 40 ms.
        if (ch % 4 == 0) Pause(10);
    }
    for (uint8_t ch = 0; ch < 16; ++ch) {
        m.SelectChannel(ch);
        const ValueCell16 cell = Cell16(v.b[ch]);
        VerifyWrite([&] { return m.ReadItrip().value; }, [&] { m.SetItrip(cell); }, cell.value);
        if (ch % 4 == 0) Pause(10);
    }
    // Names are copied straight into the name slots of the model object; no request is made for
    // them here.
    for (size_t ch = 0; ch < v.names.size(); ++ch) StoreName(m.ChannelName(static_cast<uint8_t>(ch)), v.names[ch]);
}

void ApplyIo(CHVModIOStd& m, const Values& v) {
    m.StoreModuleStatus(static_cast<uint8_t>(v.status));
    m.SetFilter(static_cast<uint16_t>(v.filter));
    m.SetVramp(static_cast<uint16_t>(v.ramp));
    Pause(20);
    m.SetChannelOnMask(static_cast<uint16_t>(v.onMask));
    // Read, change, write: the card gets a single kill bit instead of a mask per channel, and the
    // other control bits must keep their state. Any mask other than 0 sets bit 0x40. Example: a
    // status of 0x05 and a file mask of 0x0003 give 0x45; a mask of 0 gives 0x05.
    uint8_t control = m.ReadModuleStatus();
    control = v.kill != 0 ? static_cast<uint8_t>(control | 0x40) : static_cast<uint8_t>(control & ~0x40);
    m.SetModuleControl(control);
    for (uint8_t out = 0; out < 16; ++out) {
        m.SelectChannel(out);
        m.SetVset(Cell16(v.a[out]));
        platform::YieldSlice();
        if (out % 4 == 0) Pause(20);
    }
    // The trip list is as long as the card's channel count, unlike the 16 outputs above, so its
    // size sets the end of the loop.
    for (size_t ch = 0; ch < v.b.size(); ++ch) {
        m.SelectChannel(static_cast<uint8_t>(ch));
        m.SetItrip(Cell16(v.b[ch]));
        if (ch % 4 == 0 && ch <= 12) Pause(20);
    }
    for (size_t ch = 0; ch < v.names.size(); ++ch) StoreName(m.ChannelName(static_cast<uint8_t>(ch)), v.names[ch]);
}

void Apply24(CHVMod24SHP& m, const Values& v) {
    m.StoreModuleStatus(static_cast<uint8_t>(v.status));
    m.SetFilter(static_cast<uint16_t>(v.filter));
    // The ramp of this family can need 24 bits, so it goes through the 24-bit call; a 16-bit cast
    // would cut larger values.
    m.SetVramp24(static_cast<uint32_t>(v.ramp));
    Pause(20);
    m.SetChannelOnMask(static_cast<uint16_t>(v.onMask));
    m.SetKillEnableMask(static_cast<uint16_t>(v.kill));
    for (uint8_t ch = 0; ch < 8; ++ch) {
        m.SelectChannel(ch);
        m.SetVset(Cell24(v.a[ch]));
        // Nothing is read back for this family. The pauses after channels 0 and 4 are the only
        // pacing between the writes.
        if (ch % 4 == 0) Pause(20);
    }
    for (uint8_t ch = 0; ch < 8; ++ch) {
        m.SelectChannel(ch);
        m.SetItrip(Cell24(v.b[ch]));
        if (ch % 4 == 0) Pause(20);
    }
    for (size_t ch = 0; ch < v.names.size(); ++ch) StoreName(m.ChannelName(static_cast<uint8_t>(ch)), v.names[ch]);
}

void Apply8(CHVMod8Std& m, const Values& v) {
    m.StoreModuleStatus(static_cast<uint8_t>(v.status));
    m.SetFilter(static_cast<uint16_t>(v.filter));
    m.SetVramp(static_cast<uint16_t>(v.ramp));
    Pause(20);
    m.SetChannelOnMask(static_cast<uint16_t>(v.onMask));
    for (uint8_t ch = 0; ch < 8; ++ch) {
        m.SelectChannel(ch);
        m.SetVset(Cell16(v.a[ch]));
        if (ch % 4 == 0) Pause(20);
    }
    for (uint8_t ch = 0; ch < 8; ++ch) {
        m.SelectChannel(ch);
        // The second list holds set currents here, where the families above have trip values.
        m.SetIset(Cell16(v.b[ch]));
        if (ch % 4 == 0) Pause(20);
    }
    for (size_t ch = 0; ch < v.names.size(); ++ch) StoreName(m.ChannelName(static_cast<uint8_t>(ch)), v.names[ch]);
}

void Apply244(CHVMod244SHP& m, const Values& v) {
    m.StoreModuleStatus(static_cast<uint8_t>(v.status));
    // The filter line is read, not applied: these modules take no filter write.
    m.SetVramp(static_cast<uint16_t>(v.ramp));
    m.SetChannelOnMask(static_cast<uint16_t>(v.onMask));
    Pause(20);
    for (uint8_t ch = 0; ch < 8; ++ch) {
        m.SelectChannel(ch);
        // Set values are 24 bits wide here, although ramp and channel mask go out as 16 bits.
        m.SetVset(Cell24(v.a[ch]));
        if (ch % 4 == 0) Pause(20);
    }
    for (uint8_t ch = 0; ch < 8; ++ch) {
        m.SelectChannel(ch);
        m.SetIset(Cell24(v.b[ch]));
        if (ch % 4 == 0) Pause(20);
    }
    for (size_t ch = 0; ch < v.names.size(); ++ch) StoreName(m.ChannelName(static_cast<uint8_t>(ch)), v.names[ch]);
}

void ApplyKrlp(CHVMod24f& m, const Values& v) {
    m.SetModuleControl(static_cast<uint16_t>(v.status));
    m.SetVramp(CellF(v.vramp));
    m.SetIramp(CellF(v.iramp));
    m.SetChannelOnMask(static_cast<uint32_t>(v.onMask));
    // The file holds the set values in the display unit of the device class.
    const int cls = m.GetDeviceClass();
    // Example: an exponent of 3 makes the scale 1000, so 2.5 in the file is sent as 2500. Without
    // Init the scale is 1. CheckKrlpLimits computes the same scales; both places must change
    // together, or the limits would be checked against values other than those sent.
    const double vScale = std::pow(10.0, Init ? Init->GetVoltageExponent(cls) : 0.0);
    const double iScale = std::pow(10.0, Init ? Init->GetCurrentExponent(cls) : 0.0);
    Pause(20);
    for (size_t ch = 0; ch < v.fa.size(); ++ch) {
        m.SelectChannel(static_cast<uint8_t>(ch));
        m.SetVset(CellF(v.fa[ch] * vScale));
        if (ch % 4 == 0) Pause(20);
    }
    for (size_t ch = 0; ch < v.fb.size(); ++ch) {
        m.SelectChannel(static_cast<uint8_t>(ch));
        m.SetIset(CellF(v.fb[ch] * iScale));
        if (ch % 4 == 0) Pause(20);
    }
    for (size_t ch = 0; ch < v.c.size(); ++ch) {
        m.SelectChannel(static_cast<uint8_t>(ch));
        m.SetChannelEventMask(Cell16(v.c[ch]));
        if (ch % 4 == 0) Pause(20);
    }
    // The second condition keeps the index inside the ChannelName array, which is accessed
    // directly and not through a method.
    for (size_t ch = 0; ch < v.names.size() && ch < static_cast<size_t>(KrlpMaxChannels); ++ch)
        StoreName(m.ChannelName[ch], v.names[ch]);
    m.SetModuleEventMask(static_cast<uint16_t>(v.moduleEventMask));
    m.SetModuleEventChannelMask(static_cast<uint16_t>(v.moduleEventChannelMask));
    // The index in the list is the group number, and the list has 32 entries, so groups that are
    // empty in the file overwrite what the module held.
    for (size_t k = 0; k < v.groups.size(); ++k) {
        GroupRecord r;
        r.members = v.groups[k].first;
        r.config = v.groups[k].second;
        r.valid = ValidMark;
        m.WriteGroup(r, static_cast<uint8_t>(k));
    }
}

template <class Module>
void ApplyNim(Module& m, const Values& v) {
    // The branch must be chosen at compile time, as the two module types take different calls and
    // cell types. For the HP type any status other than 0 turns the adjustment on.
    if constexpr (std::is_same_v<Module, CHVModNIMHP>) {
        m.SetAdjustment(v.status != 0 ? 1 : 0);
    } else {
        m.StoreModuleStatus(static_cast<uint8_t>(v.status));
    }
    // These modules number their channels 1 and 2, while the lists from the file start at 0, hence
    // ch - 1 here and i + 1 for the names.
    for (uint8_t ch = 1; ch <= 2; ++ch) {
        m.SelectChannel(ch);
        // The ramp is set per channel here, so a channel must be selected even for it.
        m.SetVramp(static_cast<uint8_t>(v.c[ch - 1]));
        Pause(20);
    }
    for (uint8_t ch = 1; ch <= 2; ++ch) {
        m.SelectChannel(ch);
        if constexpr (std::is_same_v<Module, CHVModNIMHP>) {
            m.SetVset(Cell24Exp(v.a[ch - 1]));
        } else {
            m.SetVset(Cell16(v.a[ch - 1]));
        }
        Pause(20);
    }
    for (uint8_t ch = 1; ch <= 2; ++ch) {
        m.SelectChannel(ch);
        if constexpr (std::is_same_v<Module, CHVModNIMHP>) {
            m.SetItrip(Cell24Exp(v.b[ch - 1]));
        } else {
            m.SetItrip(Cell16(v.b[ch - 1]));
        }
        Pause(20);
    }
    for (size_t i = 0; i < v.names.size() && i < 2; ++i) StoreName(m.ChannelName(static_cast<uint8_t>(i + 1)), v.names[i]);
}

// One model object of a registry entry, seen the same way for every family.
struct Target {
    Family family;
    // The type is lost here and family alone tells what the pointer is. Both must be set as a
    // pair, since ReadInfo and Apply cast by family without a further check.
    void* model;
    uint8_t deviceClass;
    uint16_t id;
};

std::vector<Target> TargetsOf(const ProfileModule& p) {
    // A registry entry may hold several models; each pointer that is not null gives a target of
    // its own.
    std::vector<Target> t;
    if (p.mod16Std) t.push_back({Family::Mod16, p.mod16Std, p.mod16Std->GetDeviceClass(), p.mod16Std->GetModuleCanId()});
    if (p.modIOStd) t.push_back({Family::IO, p.modIOStd, p.modIOStd->GetDeviceClass(), p.modIOStd->GetModuleCanId()});
    if (p.mod24SHP) t.push_back({Family::Mod24, p.mod24SHP, p.mod24SHP->GetDeviceClass(), p.mod24SHP->GetModuleCanId()});
    if (p.mod8Std) t.push_back({Family::Mod8, p.mod8Std, p.mod8Std->GetDeviceClass(), p.mod8Std->GetModuleCanId()});
    if (p.mod244SHP)
        t.push_back({Family::Mod244, p.mod244SHP, p.mod244SHP->GetDeviceClass(), p.mod244SHP->GetModuleCanId()});
    if (p.mod24f)
        t.push_back({Family::Krlp, p.mod24f, p.mod24f->GetDeviceClass(), static_cast<uint16_t>(p.mod24f->GetModuleCanId())});
    if (p.modNIMStd)
        t.push_back({Family::NimStd, p.modNIMStd, p.modNIMStd->GetDeviceClass(), p.modNIMStd->GetModuleCanId()});
    if (p.modNIMHP) t.push_back({Family::NimHP, p.modNIMHP, p.modNIMHP->GetDeviceClass(), p.modNIMHP->GetModuleCanId()});
    return t;
}

ModuleInfoRecord ReadInfo(const Target& t) {
    switch (t.family) {
    case Family::Mod16: return static_cast<CHVMod16Std*>(t.model)->ReadModuleInfo();
    case Family::IO: return static_cast<CHVModIOStd*>(t.model)->ReadModuleInfo();
    case Family::Mod24: return static_cast<CHVMod24SHP*>(t.model)->ReadModuleInfo();
    case Family::Mod8: return static_cast<CHVMod8Std*>(t.model)->ReadModuleInfo();
    case Family::Mod244: return static_cast<CHVMod244SHP*>(t.model)->ReadModuleInfo();
    case Family::Krlp: return static_cast<CHVMod24f*>(t.model)->ReadModuleInfo();
    case Family::NimStd: return static_cast<CHVModNIMStd*>(t.model)->ReadModuleInfo();
    case Family::NimHP: return static_cast<CHVModNIMHP*>(t.model)->ReadModuleInfo();
    }
    return {};
}

void Apply(const Target& t, const Values& v) {
    // Each case must name the class that TargetsOf stored under that family.
    switch (t.family) {
    case Family::Mod16: Apply16(*static_cast<CHVMod16Std*>(t.model), v); break;
    case Family::IO: ApplyIo(*static_cast<CHVModIOStd*>(t.model), v); break;
    case Family::Mod24: Apply24(*static_cast<CHVMod24SHP*>(t.model), v); break;
    case Family::Mod8: Apply8(*static_cast<CHVMod8Std*>(t.model), v); break;
    case Family::Mod244: Apply244(*static_cast<CHVMod244SHP*>(t.model), v); break;
    case Family::Krlp: ApplyKrlp(*static_cast<CHVMod24f*>(t.model), v); break;
    case Family::NimStd: ApplyNim(*static_cast<CHVModNIMStd*>(t.model), v); break;
    case Family::NimHP: ApplyNim(*static_cast<CHVModNIMHP*>(t.model), v); break;
    }
}

// The KRLP set values of a file are in the display unit of the device class: a file saved under
// other resolution classes would give values a thousand times too large. A set value beyond the
// channel's nominal value is refused.
QString CheckKrlpLimits(CHVMod24f& m, const Values& v) {
    const int cls = m.GetDeviceClass();
    const double vScale = std::pow(10.0, Init ? Init->GetVoltageExponent(cls) : 0.0);
    const double iScale = std::pow(10.0, Init ? Init->GetCurrentExponent(cls) : 0.0);
    // The check runs before the file is accepted, so the selected channel is noted here and put
    // back at the end, also after a fault.
    const uint8_t cursor = m.GetChannel();
    QString error;
    for (size_t ch = 0; ch < v.fa.size() && error.isEmpty(); ++ch) {
        m.SelectChannel(static_cast<uint8_t>(ch));
        const NominalPairCell vn = m.ReadVnominal();
        const NominalPairCell in = m.ReadInominal();
        // Magnitudes are compared, so negative polarity is covered. Example: with a nominal
        // voltage of 3000 V, values up to about 3003 V pass. A nominal cell that is not valid
        // gives nothing to compare with, and its test is skipped.
        const double volts = v.fa[ch] * vScale;
        // fb is as long as fa here, because both are read for the same channel count and a body
        // with a fault is rejected before this call.
        const double amperes = v.fb[ch] * iScale;
        // A little room for the rounding of the written text.
        if (vn.valid == ValidMark && std::fabs(volts) > std::fabs(vn.first) * 1.001 + 1e-9) {
            error = QStringLiteral("line %1: the Vset of channel %2 (%3 V) is above the channel's nominal voltage (%4 V)")
                        .arg(v.vsetLine).arg(ch).arg(volts).arg(vn.first);
        } else if (in.valid == ValidMark && std::fabs(amperes) > std::fabs(in.second) * 1.001 + 1e-12) {
            error = QStringLiteral("line %1: the Iset of channel %2 (%3 A) is above the channel's nominal current (%4 A)")
                        .arg(v.isetLine).arg(ch).arg(amperes).arg(in.second);
        }
    }
    m.SelectChannel(cursor);
    return error;
}

int ChannelsOf(const Target& t, const ModuleInfoRecord& info) {
    // The reported count is capped at what the model can hold, so that later channel loops stay in
    // range. The other families get 0, as ParseBody uses fixed counts for them.
    if (t.family == Family::IO) return std::min<int>(info.channels, CHVChnIOStd::ChannelCount);
    if (t.family == Family::Krlp) return std::min<int>(info.channels, KrlpMaxChannels);
    return 0;
}

}  // namespace

// Works in two passes. The first reads the file section by section, finds the matching modules and
// collects target and values in a plan; any fault returns from here with nothing written. The
// second writes the plan. The first pass already asks modules for their info and nominal values,
// so it needs them reachable.
LoadResult LoadProfile(const QByteArray& text, const std::vector<ProfileModule>& modules, bool matchSerial,
                       const std::function<void()>& beforeWriting) {
    LoadResult result;
    Reader r(text);
    // One parser serves all section heads, so a fault in any head ends the loop and is reported
    // after it. Bodies get a parser of their own.
    Parser head(r);
    struct Planned {
        Target target;
        Values values;
    };
    std::vector<Planned> plan;

    while (true) {
        // The next section head.
        QByteArray t;
        do {
            // Everything up to the next "[ModulAdr]" is passed over. This also skips the body of a
            // section that no module matched, so of such a section only the head is checked.
            t = r.Token();
        } while (!t.isEmpty() && t != "[ModulAdr]");
        if (t.isEmpty()) break;
        ++result.sections;
        const long long id = head.Int(QStringLiteral("[ModulAdr]"), 0, kMax16);
        head.EndOfLine(QStringLiteral("[ModulAdr]"));
        const long long cls = KeyValue(head, "DeviceClass", 0, 255);
        head.Key("SerialNb");
        // The serial number is the rest of its line (empty after a module that did not answer).
        const QByteArray serial = head.Failed() ? QByteArray() : r.LineRest().value_or(QByteArray()).trimmed();
        // Without a sound head there is nothing to match; the error is set after the loop.
        if (head.Failed()) break;
        const Place bodyStart = r.Here();
        Place bodyEnd = bodyStart;

        for (size_t i = 0; i < modules.size(); ++i) {
            for (const Target& target : TargetsOf(modules[i])) {
                // The class is compared first because it is already at hand, while ReadInfo asks
                // the module.
                if (target.deviceClass != cls) continue;
                const ModuleInfoRecord info = ReadInfo(target);
                // strnlen stops at the end of the field, so a serial number that fills it without
                // a closing zero is not read beyond.
                const QByteArray moduleSerial(info.serial, static_cast<int>(strnlen(info.serial, sizeof info.serial)));
                // An empty serial in the file matches nothing; otherwise a section saved without
                // one would fit any module that gives none now. Without matchSerial the address
                // must be equal, and the serial number plays no part.
                const bool match = matchSerial ? (!serial.isEmpty() && moduleSerial == serial) : target.id == id;
                if (!match) continue;
                // Every module that matches gets the values of this section.
                r.Seek(bodyStart);
                Parser body(r);
                // The body is read again for each match, since its layout depends on the family
                // and on that module's channel count.
                Values values = ParseBody(body, target.family, ChannelsOf(target, info));
                if (body.Failed()) {
                    result.ok = false;
                    result.error = body.Error();
                    return result;
                }
                // Modules can read the body to different lengths, so the furthest end is kept and
                // the search for the next section starts there. With no match it is still the
                // start of the body.
                if (r.Here().pos > bodyEnd.pos) bodyEnd = r.Here();
                if (target.family == Family::Krlp) {
                    const QString limit = CheckKrlpLimits(*static_cast<CHVMod24f*>(target.model), values);
                    if (!limit.isEmpty()) {
                        result.ok = false;
                        result.error = limit;
                        return result;
                    }
                }
                // The plan keeps the order of the file. If two sections match the same module,
                // both are applied and the later one has the last word.
                plan.push_back({target, std::move(values)});
            }
            // Paces the info requests: a pause after the entries 0, 4, 8 and so on, whether or not
            // they matched.
            if (i % 4 == 0) Pause(20);
        }
        r.Seek(bodyEnd);
    }
    if (head.Failed()) {
        result.ok = false;
        result.error = head.Error();
        return result;
    }
    // A file with text but no section is refused. An empty or blank file passes and applies
    // nothing.
    if (result.sections == 0 && !text.trimmed().isEmpty()) {
        result.ok = false;
        result.error = QStringLiteral("no module section (\"[ModulAdr]\") was found");
        return result;
    }
    // Called once the whole plan stands, and also when the plan is empty.
    if (beforeWriting) beforeWriting();
    for (const Planned& p : plan) Apply(p.target, p.values);
    result.applied = static_cast<int>(plan.size());
    return result;
}

bool ReadProfileOption(const QString& path) {
    QByteArray bytes;
    // A missing file, an empty one, a line without a tab or a text without a number all give
    // false, which means matching by address.
    if (!platform::ReadFile(path, &bytes)) return false;
    const QStringList lines = platform::Lines(bytes);
    if (lines.isEmpty()) return false;
    const QString line = lines.front().left(254);
    const int tab = static_cast<int>(line.indexOf(QLatin1Char('\t')));
    if (tab < 0) return false;
    // Leading digits of the text after the tab, as a decimal number would be read.
    const QString rest = line.mid(tab + 1).trimmed();
    int n = 0;
    // A sign counts only in first place. Example: "1 yes" gives n = 1 and the result true; "-"
    // alone gives no number and so false.
    while (n < rest.size() && (rest[n].isDigit() || (n == 0 && (rest[n] == QLatin1Char('-') || rest[n] == QLatin1Char('+')))))
        ++n;
    bool ok = false;
    const long long v = rest.left(n).toLongLong(&ok);
    return ok && v != 0;
}

bool WriteProfileOption(const QString& path, bool matchSerial, QString* error) {
    // ReadProfileOption looks for the tab and the number after it; the words in front are not
    // compared. The tab must stay, and no other may come before it.
    QByteArray text("Profile sn. fit to modul sn.:\t");
    text += matchSerial ? '1' : '0';
    text += '\n';
    return platform::WriteFileAtomic(path, text, error);
}

}  // namespace profiles

void THVMainForm::Openaprofile1Click() {
    int filterIndex = 0;
    const QString file = profiles::ChooseFile(OpenDialog1, &filterIndex);
    // A cancelled dialog ends here, and so does a choice under any filter but the first.
    if (file.isEmpty() || filterIndex != 1) return;
    const QString shown = QDir::toNativeSeparators(file);
    QByteArray text;
    if (!platform::ReadFile(file, &text)) {
        platform::MessageBox(QStringLiteral("The profile %1 cannot be opened.").arg(shown), QStringLiteral("Hevoran"),
                             platform::Buttons::Ok);
    } else {
        // The timer stays off while the file is checked and written; it is started again below,
        // after a refusal as well as after success.
        if (GesStatTimer) GesStatTimer->SetEnabled(false);
        const std::vector<profiles::ProfileModule> modules = profiles::RegistryModules(Registry);
        // Without the option dialog the modules are matched by address.
        const bool matchSerial = PrfDlg && PrfDlg->ProfSnChkBox && PrfDlg->ProfSnChkBox->isChecked();
        const profiles::LoadResult result = profiles::LoadProfile(text, modules, matchSerial, [&] {
            // The modules take the values without answering: the progress dialog gives them time
            // and sends the leave-configuration message when it closes.
            if (PForm && Registry && Registry->Count() > 0) {
                // The step count is passed as a 16-bit number, so larger registries are capped at
                // 32767 before the cast, which would otherwise give a wrong or negative count.
                PForm->SetSteps(static_cast<int16_t>(std::min(Registry->Count(), 32767)));
                PForm->show();
            }
        });
        if (!result.ok) {
            // The second sentence of the message holds because LoadProfile returns its faults
            // before the first write. A check added after the writing has begun would make it
            // untrue.
            platform::MessageBox(QStringLiteral("The profile %1 cannot be loaded, %2.\nNo module has been changed.")
                                     .arg(shown, result.error),
                                 QStringLiteral("Hevoran"), platform::Buttons::Ok);
        }
    }
    // Reached on all paths past the file choice, also when the file could not be read. It switches
    // the timer on without regard to its state before, provided there is a registry.
    if (Registry && GesStatTimer) GesStatTimer->SetEnabled(true);
    update();
}
