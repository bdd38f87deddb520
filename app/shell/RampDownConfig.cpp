// The two ramp-down configurations of the main window's pop-up menu: every channel of every KRLP
// module gets a monitoring group of its own that ramps it down on an external inhibit, or a timeout
// group of its own (500 ms) that ramps it down on an over-current. Opening the menu reads the
// groups back and tells in the two captions whether every channel is configured.
#include "bus/Cancom.h"
#include "models/CHVMod24f.h"
#include "models/GroupRecord.h"
#include "shell/GroupBroadcast.h"
#include "shell/Tavrhvm.h"

#include <QAction>

namespace group0 {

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

}  // namespace group0

namespace {

uint8_t ClampGroup(int g) { return static_cast<uint8_t>(g > 63 ? 63 : g); }
uint16_t Bit(int b) { return b >= 0 && b < 16 ? static_cast<uint16_t>(1u << b) : 0; }
bool SixteenChannelClass(uint8_t k) { return k >= 24 && k <= 27; }

using GroupOf = uint8_t (*)(uint8_t, uint8_t, uint8_t, uint16_t*);
using Configure = void (*)(GroupRecord& staged);
using Check = bool (*)(const GroupRecord&, uint16_t);

// Calls fn(model, channel, channel count) for every channel of every KRLP module of the registry,
// in registry order; the channel count is asked once per module. A module that leaves the list or
// whose communication was aborted ends its round.
template <typename Fn>
void ForEachKrlpChannel(TCANComunicator* registry, Fn fn) {
    if (!registry) return;
    for (int i = 0; i < registry->Count(); ++i) {
        CHVMod24f* m = registry->Entry(i)->mod24f;
        if (!m || m->GetCommState() == CommAborted) continue;
        const uint8_t n = m->ReadModuleInfo().channels;
        for (uint8_t c = 0; c < n; ++c) {
            if (i >= registry->Count() || registry->Entry(i)->mod24f != m || m->GetCommState() == CommAborted) break;
            fn(*m, c, n);
        }
    }
}

void WriteConfiguration(TCANComunicator* registry, GroupOf groupOf, Configure configure) {
    if (!registry || registry->Count() == 0) return;
    ForEachKrlpChannel(registry, [&](CHVMod24f& m, uint8_t c, uint8_t n) {
        uint16_t mask = 0;
        const uint8_t g = groupOf(c, m.GetDeviceClass(), n, &mask);
        GroupRecord& staged = GroupTable[g];
        staged.members = mask;
        configure(staged);
        m.WriteGroup(staged, g);
    });
}

bool AllConfigured(TCANComunicator* registry, GroupOf groupOf, Check check) {
    bool pass = true;
    ForEachKrlpChannel(registry, [&](CHVMod24f& m, uint8_t c, uint8_t n) {
        uint16_t mask = 0;
        const uint8_t g = groupOf(c, m.GetDeviceClass(), n, &mask);
        GroupTable[g] = m.ReadGroup(g);
        if (!check(GroupTable[g], mask)) pass = false;
    });
    return pass;
}

QString Verdict(bool pass) { return pass ? QStringLiteral(" - YES") : QStringLiteral(" - NO"); }

}  // namespace

uint8_t THVMainForm::TripGroupOfChannel(uint8_t channel, uint8_t deviceClass, uint8_t channels, uint16_t* mask) {
    const int c = channel;
    int g = c;
    int bit = c;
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

uint8_t THVMainForm::MonitoringGroupOfChannel(uint8_t channel, uint8_t deviceClass, uint8_t channels, uint16_t* mask) {
    const int c = channel;
    int g = c + channels;
    int bit = c;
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

void THVMainForm::Setmonitoringexternalinhibit1Click() {
    WriteConfiguration(Registry, &THVMainForm::MonitoringGroupOfChannel, [](GroupRecord& staged) {
        staged.config = group0::ExternalInhibitWord(staged.config);
    });
}

void THVMainForm::Configurearampdowndelayedtripforallchannels1Click() {
    WriteConfiguration(Registry, &THVMainForm::TripGroupOfChannel,
                       [](GroupRecord& staged) { staged.config = group0::OverCurrentWord; });
}

void THVMainForm::PopupMenu1Popup() {
    const bool inhibit = AllConfigured(Registry, &THVMainForm::MonitoringGroupOfChannel, &group0::ExternalInhibitConfigured);
    if (Setmonitoringexternalinhibit1)
        Setmonitoringexternalinhibit1->setText(
            QStringLiteral("A ramp down configuration if there is an external inhibit") + Verdict(inhibit));
    const bool overCurrent = AllConfigured(Registry, &THVMainForm::TripGroupOfChannel, &group0::OverCurrentConfigured);
    if (Configurearampdowndelayedtripforallchannels1)
        Configurearampdowndelayedtripforallchannels1->setText(
            QStringLiteral("A ramp down configuration if threre is an over-current") + Verdict(overCurrent));
}
