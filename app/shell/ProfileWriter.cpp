// The profile writer: File > "&Save a profile". Every item is read from its module over the bus.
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
#include "platform/OperatorDialogs.h"
#include "platform/TextFile.h"
#include "shell/Tavrhvm.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QDir>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace profiles {

namespace {

// Counts filters from 1, like the index ChooseFile hands back, so the starting value 1 passes the
// filter test in Saveaprofile1Click.
int scriptedFilterIndex = 1;

// One section under construction.
class SectionText {
public:
    // Keeps a reference and appends straight to the caller's buffer without holding text back, so
    // the buffer must outlive this object and direct appends to it may be mixed in between calls.
    explicit SectionText(QByteArray& out) : out_(out) {}
    // "key", then each value after a tab, then the line end.
    void Line(const char* key, std::initializer_list<long long> values) {
        // An empty value list leaves the key alone on its line; WriteNim uses this for its
        // "ChnName" heading.
        out_ += key;
        for (long long v : values) out_ += '\t' + QByteArray::number(v);
        out_ += '\n';
    }
    // Begin, Value and End build a line whose values come from a loop of module reads. End must
    // follow, or the next key is glued to this line.
    void Begin(const char* key) { out_ += key; }
    void Value(long long v) { out_ += '\t' + QByteArray::number(v); }
    void Value(const QByteArray& text) { out_ += '\t' + text; }
    void End() { out_ += '\n'; }
    // A channel name alone on its line (at most the 11 characters of its slot).
    void Name(const char* name) {
        // strnlen stops after 11 characters, so a name that fills its slot without a terminator is
        // not read past its end. An empty name still takes up a line, which keeps the names
        // countable by position.
        out_ += QByteArray(name, static_cast<int>(strnlen(name, 11)));
        out_ += '\n';
    }
    void Head(uint16_t id, uint8_t deviceClass, const ModuleInfoRecord& info) {
        Line("[ModulAdr]", {id});
        Line("DeviceClass", {deviceClass});
        out_ += "SerialNb\t";
        // The serial text may fill its whole array without a terminating zero, so its length is
        // bounded by the array size.
        out_ += QByteArray(info.serial, static_cast<int>(strnlen(info.serial, sizeof info.serial)));
        out_ += '\n';
    }
    void Close() { out_ += '\n'; }

private:
    QByteArray& out_;
};

// Keeps the low 32 bits and reads them as a signed number: 2500 stays 2500, while 4294967295
// becomes -1.
long long Low32Signed(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
// Values below 0x80000000 come out unchanged; from there up they turn negative, so 0xFFFFFFFF is
// written as -1.
long long Signed32(uint32_t v) { return static_cast<int32_t>(v); }

// A float as fixed-point text: five significant digits, five digits after the point, "." always.
QByteArray FixedFloat(float value) {
    // NaN and the infinities have no fixed-point form, so they are written as zero.
    if (!std::isfinite(value)) return QByteArray("0.00000");
    // The trip through text does the rounding to significant digits, which "%.5f" alone cannot do:
    // 123.456 becomes "123.46", is parsed back and ends as "123.46000"; 1234567 ends as
    // "1234600.00000".
    const double rounded = QByteArray::number(static_cast<double>(value), 'g', 5).toDouble();
    return QString::asprintf("%.5f", rounded).toLatin1();
}

// The firmware release text ("2.05") as a number; 0 when it is not one.
double ReleaseOf(const ModuleInfoRecord& info) {
    const QByteArray text(info.firmware, static_cast<int>(strnlen(info.firmware, sizeof info.firmware)));
    bool ok = false;
    // The whole trimmed text has to parse: "2.05" gives 2.05, but "2.05a" fails and gives 0, which
    // Write16 then treats as a release before 2.0.
    const double v = text.trimmed().toDouble(&ok);
    return ok ? v : 0.0;
}

// The per-channel reads take no channel argument and refer to the channel last selected, so
// SelectChannel has to come before each of them. The cursor is left on the last channel;
// WriteSection puts it back.
void Write16(QByteArray& out, CHVMod16Std& m) {
    SectionText s(out);
    // Read once and kept, because both the head and the release test further down need it.
    const ModuleInfoRecord info = m.ReadModuleInfo();
    s.Head(m.GetModuleCanId(), m.GetDeviceClass(), info);
    s.Line("GeneralStatus", {m.ReadModuleStatus()});
    s.Line("FiltFr", {m.ReadFilter()});
    s.Line("Ramp", {m.ReadVramp()});
    s.Line("On/Off", {m.ReadChannelOnMask()});
    s.Line("KilEna", {m.ReadKillEnableMask()});
    s.Begin("DAC");
    for (uint8_t ch = 0; ch < CHVChn::ChannelCount; ++ch) {
        m.SelectChannel(ch);
        s.Value(m.ReadVset().value);
    }
    s.End();
    s.Begin("ITrip");
    for (uint8_t ch = 0; ch < CHVChn::ChannelCount; ++ch) {
        m.SelectChannel(ch);
        s.Value(m.ReadItrip().value);
    }
    s.End();
    for (uint8_t ch = 0; ch < CHVChn::ChannelCount; ++ch) s.Name(m.ChannelName(ch));
    // Release "2.00" asks the module for its nominal values; "1.99" or an unreadable release text
    // takes the fixed ones.
    if (ReleaseOf(info) >= 2.0) {
        const NominalRecord n = m.ReadModuleNominal();
        s.Line("Nominal Voltage", {n.voltage});
        // The current goes out unscaled here, whereas Write24 divides it by 1000.
        s.Line("Nominal Current", {Low32Signed(n.current)});
    } else {
        // Modules before release 2.0 cannot tell their nominal values.
        s.Line("Nominal Voltage", {500});
        s.Line("Nominal Current", {2500});
    }
    s.Close();
}

// The channel count an I/O card reports, limited to its sixteen channel slots.
uint8_t IoChannels(CHVModIOStd& m) {
    // A report of 0 channels is passed on as 0; WriteIo then writes an "ITrip" line without values
    // and no names.
    return std::min<uint8_t>(m.ReadModuleInfo().channels, CHVChnIOStd::ChannelCount);
}

void WriteIo(QByteArray& out, CHVModIOStd& m) {
    SectionText s(out);
    s.Head(m.GetModuleCanId(), m.GetDeviceClass(), m.ReadModuleInfo());
    s.Line("GeneralStatus", {m.ReadModuleStatus()});
    s.Line("FiltFr", {m.ReadFilter()});
    s.Line("Ramp", {m.ReadVramp()});
    s.Line("On/Off", {m.ReadChannelOnMask()});
    // Here the line holds a single 0 or 1 taken from bit 0x40 of the module status, not a channel
    // mask as in Write16: status 0x45 gives 1, status 0x3F gives 0. The status is read anew,
    // separately from the "GeneralStatus" line.
    s.Line("KilEna", {(m.ReadModuleStatus() & 0x40) ? 1 : 0});
    s.Begin("DAC");
    // The set values cover all channel slots, while the trip values and names below follow the
    // reported channel count, so those can be fewer.
    for (uint8_t ch = 0; ch < CHVChnIOStd::ChannelCount; ++ch) {
        m.SelectChannel(ch);
        s.Value(m.ReadVset().value);
    }
    s.End();
    // The channel count is asked once for the whole module (the module's answer does not change).
    const uint8_t channels = IoChannels(m);
    s.Begin("ITrip");
    for (uint8_t ch = 0; ch < channels; ++ch) {
        m.SelectChannel(ch);
        s.Value(m.ReadItrip().value);
    }
    s.End();
    for (uint8_t ch = 0; ch < channels; ++ch) s.Name(m.ChannelName(ch));
    const NominalRecord n = m.ReadModuleNominal();
    s.Line("Nominal Voltage", {n.voltage});
    s.Line("Nominal Current", {Low32Signed(n.current)});
    s.Close();
}

void Write24(QByteArray& out, CHVMod24SHP& m) {
    SectionText s(out);
    s.Head(m.GetModuleCanId(), m.GetDeviceClass(), m.ReadModuleInfo());
    s.Line("GeneralStatus", {m.ReadModuleStatus()});
    s.Line("FiltFr", {m.ReadFilter()});
    // The ramp comes from ReadVramp24 and, like the set and trip values below, is written as a
    // signed 32-bit number.
    s.Line("Ramp", {Signed32(m.ReadVramp24())});
    s.Line("On/Off", {m.ReadChannelOnMask()});
    s.Line("KilEna", {m.ReadKillEnableMask()});
    s.Begin("DAC");
    for (uint8_t ch = 0; ch < CHVChn24::ChannelCount; ++ch) {
        m.SelectChannel(ch);
        s.Value(Signed32(m.ReadVset().value));
    }
    s.End();
    s.Begin("ITrip");
    for (uint8_t ch = 0; ch < CHVChn24::ChannelCount; ++ch) {
        m.SelectChannel(ch);
        s.Value(Signed32(m.ReadItrip().value));
    }
    s.End();
    for (uint8_t ch = 0; ch < CHVChn24::ChannelCount; ++ch) s.Name(m.ChannelName(ch));
    const NominalRecord n = m.ReadModuleNominal();
    s.Line("Nominal Voltage", {n.voltage});
    // The division drops the fraction: 2500999 is written as 2500.
    s.Line("Nominal Current", {static_cast<long long>(n.current / 1000)});
    s.Close();
}

// Voltage-and-current and multi-channel sections: the same lines, 16- or 24-bit set values.
template <class Module>
void WriteVi(QByteArray& out, Module& m) {
    // Instantiated for CHVMod8Std and CHVMod244SHP, so a call added here must exist in both
    // classes.
    SectionText s(out);
    s.Head(m.GetModuleCanId(), m.GetDeviceClass(), m.ReadModuleInfo());
    s.Line("GeneralStatus", {m.ReadModuleStatus()});
    s.Line("FiltFr", {m.ReadFilter()});
    s.Line("Ramp", {m.ReadVramp()});
    s.Line("On/Off", {m.ReadChannelOnMask()});
    constexpr uint8_t channels = 8;
    s.Begin("VDAC");
    for (uint8_t ch = 0; ch < channels; ++ch) {
        m.SelectChannel(ch);
        // A 16-bit set value passes through Signed32 unchanged; a 32-bit one with its top bit set
        // comes out negative.
        s.Value(Signed32(m.ReadVset().value));
    }
    s.End();
    s.Begin("IDAC");
    for (uint8_t ch = 0; ch < channels; ++ch) {
        m.SelectChannel(ch);
        s.Value(Signed32(m.ReadIset().value));
    }
    s.End();
    for (uint8_t ch = 0; ch < channels; ++ch) s.Name(m.ChannelName(ch));
    const NominalRecord n = m.ReadModuleNominal();
    s.Line("Nominal Voltage", {n.voltage});
    s.Line("Nominal Current", {static_cast<long long>(n.current / 1000)});
    s.Close();
}

// Without Init the value is written with up to nine significant digits, and kind, nominal and cls
// play no part: 1234.5 gives "1234.5".
QByteArray Formatted(char kind, double nominal, double value, int cls) {
    if (Init) return Init->FormatValue(kind, nominal, value, cls).toLatin1();
    return QByteArray::number(value, 'g', 9);
}

void WriteKrlp(QByteArray& out, CHVMod24f& m) {
    SectionText s(out);
    const ModuleInfoRecord info = m.ReadModuleInfo();
    s.Head(static_cast<uint16_t>(m.GetModuleCanId()), m.GetDeviceClass(), info);
    s.Line("ModCtrl", {m.ReadModuleControl()});
    s.Begin("Vramp");
    s.Value(FixedFloat(m.ReadVramp().value));
    s.End();
    s.Begin("Iramp");
    s.Value(FixedFloat(m.ReadIramp().value));
    s.End();
    s.Line("On/Off", {static_cast<long long>(m.ReadChannelOnMask())});
    // The channel count is asked once for the whole module; never more than the channel slots.
    const uint8_t channels = static_cast<uint8_t>(std::min<int>(info.channels, KrlpMaxChannels));
    const int cls = m.GetDeviceClass();
    s.Begin("Vset");
    for (uint8_t ch = 0; ch < channels; ++ch) {
        m.SelectChannel(ch);
        // The nominal value steers the formatting of the set value, so both must be read while the
        // same channel is selected. Voltages take the first member of their pair, currents in the
        // loop below the second.
        const double nominal = m.ReadVnominal().first;
        s.Value(Formatted('V', nominal, m.ReadVset().value, cls));
    }
    s.End();
    s.Begin("Iset");
    for (uint8_t ch = 0; ch < channels; ++ch) {
        m.SelectChannel(ch);
        const double nominal = m.ReadInominal().second;
        s.Value(Formatted('C', nominal, m.ReadIset().value, cls));
    }
    s.End();
    s.Begin("ChannelEventMask");
    for (uint8_t ch = 0; ch < channels; ++ch) {
        m.SelectChannel(ch);
        s.Value(m.ReadChannelEventMask().value);
    }
    s.End();
    for (uint8_t ch = 0; ch < channels; ++ch) s.Name(m.ChannelName[ch]);
    const NominalRecord n = m.ReadModuleNominal();
    s.Line("Nominal Voltage", {n.voltage});
    s.Line("Nominal Current", {static_cast<long long>(n.current / 1000)});
    s.Line("ModuleEventMask", {m.ReadModuleEventMask()});
    s.Line("ModuleEventChannelMask", {m.ReadModuleEventChannelMask()});
    // All 32 groups are written, including those without members, so the number of group lines
    // does not depend on the module's setup.
    for (uint8_t g = 0; g < 32; ++g) {
        const GroupRecord r = m.ReadGroup(g);
        // The key ends in a space and the group number is appended directly behind it, so group 5
        // starts as "FlexGroupNumber 5" followed by the tab-separated members and config.
        s.Begin("FlexGroupNumber ");
        out += QByteArray::number(g);
        s.Value(r.members);
        s.Value(r.config);
        s.End();
    }
    s.Close();
}

// The NIM sections: channels 1 (A) and 2 (B).
template <class Module>
void WriteNim(QByteArray& out, Module& m) {
    SectionText s(out);
    s.Head(m.GetModuleCanId(), m.GetDeviceClass(), m.ReadModuleInfo());
    // The branch not taken is never instantiated, so CHVModNIMHP needs no GetModuleStatus and the
    // other class needs no ReadAdjustment. A plain if would require both in both classes.
    if constexpr (std::is_same_v<Module, CHVModNIMHP>) {
        s.Line("Adjust", {m.ReadAdjustment() ? 1 : 0});
    } else {
        s.Line("GeneralStatus", {m.GetModuleStatus()});
    }
    s.Begin("Ramp");
    // Channel numbers start at 1 here, unlike the zero-based loops of the other sections.
    for (uint8_t ch = 1; ch <= 2; ++ch) {
        m.SelectChannel(ch);
        s.Value(m.ReadVramp());
    }
    s.End();
    s.Begin("DAC");
    for (uint8_t ch = 1; ch <= 2; ++ch) {
        m.SelectChannel(ch);
        s.Value(Signed32(m.ReadVset().value));
    }
    s.End();
    s.Begin("ITrip");
    for (uint8_t ch = 1; ch <= 2; ++ch) {
        m.SelectChannel(ch);
        s.Value(Signed32(m.ReadItrip().value));
    }
    s.End();
    s.Begin("Stat");
    for (uint8_t ch = 1; ch <= 2; ++ch) {
        m.SelectChannel(ch);
        s.Value(m.ReadChannelStatus());
    }
    s.End();
    s.Line("ChnName", {});
    s.Name(m.ChannelName(1));
    s.Name(m.ChannelName(2));
    s.Begin("MaxValues");
    // One line carries four values: voltage and current of channel 1, then voltage and current of
    // channel 2.
    for (uint8_t ch = 1; ch <= 2; ++ch) {
        m.SelectChannel(ch);
        const NominalRecord n = m.ReadChannelNominal();
        s.Value(n.voltage);
        s.Value(Low32Signed(n.current));
    }
    s.End();
    s.Close();
}

}  // namespace

// Copies the model pointers of each registry entry without taking ownership, so the models must
// stay alive until BuildProfile is done. A null registry gives an empty list, and from that an
// empty profile.
std::vector<ProfileModule> RegistryModules(const TCANComunicator* registry) {
    std::vector<ProfileModule> out;
    if (!registry) return out;
    for (const auto& e : registry->Entries()) {
        ProfileModule p;
        p.mod16Std = e->mod16Std;
        p.modIOStd = e->modIOStd;
        p.mod24SHP = e->mod24SHP;
        p.mod8Std = e->mod8Std;
        p.mod244SHP = e->mod244SHP;
        p.mod24f = e->mod24f;
        p.modNIMStd = e->modNIMStd;
        p.modNIMHP = e->modNIMHP;
        out.push_back(p);
    }
    return out;
}

// "run1" becomes "run1.prf", while "run1.prf" is returned as it is.
QString ProfileFileName(const QString& chosen) {
    if (chosen.contains(QLatin1String(".prf"))) return chosen;
    return chosen + QStringLiteral(".prf");
}

namespace {

// Writes one model's section and puts its channel cursor back where it was: the windows and
// dialogs that drive the model between their own requests rely on it.
template <class Model>
void WriteSection(QByteArray& out, Model* m, void (*write)(QByteArray&, Model&)) {
    // Model pointers that are null are skipped here, which lets BuildProfile offer all eight for
    // each entry without testing them.
    if (!m) return;
    // Has to be read before the writer runs, since the writers move the cursor; after a NIM
    // section it stands on channel 2.
    const uint8_t cursor = m->GetChannel();
    write(out, *m);
    m->SelectChannel(cursor);
}

}  // namespace

// Sections follow the order of the list and, within one entry, the fixed order of the calls below.
// An entry whose pointers are all null adds nothing.
QByteArray BuildProfile(const std::vector<ProfileModule>& modules) {
    QByteArray out;
    for (const ProfileModule& p : modules) {
        WriteSection(out, p.mod16Std, &Write16);
        WriteSection(out, p.modIOStd, &WriteIo);
        WriteSection(out, p.mod24SHP, &Write24);
        WriteSection(out, p.mod8Std, &WriteVi<CHVMod8Std>);
        WriteSection(out, p.mod244SHP, &WriteVi<CHVMod244SHP>);
        WriteSection(out, p.mod24f, &WriteKrlp);
        WriteSection(out, p.modNIMStd, &WriteNim<CHVModNIMStd>);
        WriteSection(out, p.modNIMHP, &WriteNim<CHVModNIMHP>);
    }
    return out;
}

// Affects ChooseFile only while a script is installed; the real dialog reports its own choice.
void SetScriptedFilterIndex(int index) { scriptedFilterIndex = index; }

QString ChooseFile(const platform::FileRequest& request, int* filterIndex) {
    if (platform::ScriptInstalled()) {
        *filterIndex = scriptedFilterIndex;
        // With a script installed the platform layer supplies the file name, and the filter index
        // is the one set beforehand through SetScriptedFilterIndex.
        return platform::FileDialog(request);
    }
    // The profile dialogs need to know which filter was chosen: the same dialog as the platform's,
    // with the selected filter handed back.
    QString folder = platform::NativePath(request.initialFolder);
    const QString name = platform::NativePath(request.fileName);
    // Without an initial folder the dialog opens in the folder of the suggested file; a bare file
    // name yields ".", the current directory.
    if (folder.isEmpty()) folder = QFileInfo(name).path();
    const QString filter = platform::QtFileFilter(request.filter);
    const QStringList filters = filter.split(QStringLiteral(";;"));
    // Starts on the first filter, which becomes index 1. A selected text that is not in the list
    // makes indexOf return -1, so the caller gets 0.
    QString selected = filters.value(0);
    QFileDialog::Options options;
    // Qt asks before overwriting by default, so the option is needed just for save requests that
    // do not want the question.
    if (request.save && !request.confirmOverwrite) options |= QFileDialog::DontConfirmOverwrite;
    QWidget* parent = QApplication::activeWindow();
    const QString file = request.save
                             ? QFileDialog::getSaveFileName(parent, request.caption, folder, filter, &selected, options)
                             : QFileDialog::getOpenFileName(parent, request.caption, folder, filter, &selected, options);
    *filterIndex = static_cast<int>(filters.indexOf(selected)) + 1;
    return file;
}

}  // namespace profiles

void THVMainForm::Saveaprofile1Click() {
    int filterIndex = 0;
    const QString chosen = profiles::ChooseFile(SaveDialog1, &filterIndex);
    // A cancelled dialog returns an empty name but may still report filter 1, so the name must be
    // tested as well. Any filter but the first ends the command without writing.
    if (chosen.isEmpty() || filterIndex != 1) return;
    const QString file = profiles::ProfileFileName(chosen);
    // The whole profile is gathered first and then written in one go: a failure never leaves a
    // half-written profile behind.
    const QByteArray text = profiles::BuildProfile(profiles::RegistryModules(Registry));
    QString error;
    if (!platform::WriteFileAtomic(file, text, &error)) {
        // Both texts go into one arg call, which replaces the markers in a single pass, so a "%2"
        // inside the file name is not mistaken for the place of the error text.
        platform::MessageBox(QStringLiteral("The profile %1 cannot be written: %2.").arg(QDir::toNativeSeparators(file), error),
                             QStringLiteral("Hevoran"), platform::Buttons::Ok);
    }
}
