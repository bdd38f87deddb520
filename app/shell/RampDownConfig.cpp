// The two ramp-down configurations of the main window's pop-up menu: every channel of every KRLP
// module gets a monitoring group of its own that ramps it down on an external inhibit, or a timeout
// group of its own (500 ms) that ramps it down on an over-current. Opening the menu reads the
// groups back and tells in the two captions whether every channel is configured.
#include "bus/Cancom.h"
#include "models/CHVMod24f.h"
#include "models/GroupRecord.h"
#include "dialogs/GroupBroadcast.h"
#include "shell/Tavrhvm.h"

#include <QAction>


namespace {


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

// A channel passes only when the module answered for its group and the group holds what the
// command writes: a channel without a member bit of its own (above 15 where the mapping gives it
// none), or a group the module did not report, is not protected as far as anyone knows.
bool AllConfigured(TCANComunicator* registry, GroupOf groupOf, Check check) {
    bool pass = true;
    ForEachKrlpChannel(registry, [&](CHVMod24f& m, uint8_t c, uint8_t n) {
        uint16_t mask = 0;
        const uint8_t g = groupOf(c, m.GetDeviceClass(), n, &mask);
        GroupTable[g] = m.ReadGroup(g);
        if (mask == 0 || GroupTable[g].valid != ValidMark || !check(GroupTable[g], mask)) pass = false;
    });
    return pass;
}

QString Verdict(bool pass) { return pass ? QStringLiteral(" - YES") : QStringLiteral(" - NO"); }

}  // namespace

uint8_t THVMainForm::TripGroupOfChannel(uint8_t channel, uint8_t deviceClass, uint8_t channels, uint16_t* mask) {
    return group0::TripGroupOfChannel(channel, deviceClass, channels, mask);
}

uint8_t THVMainForm::MonitoringGroupOfChannel(uint8_t channel, uint8_t deviceClass, uint8_t channels, uint16_t* mask) {
    return group0::MonitoringGroupOfChannel(channel, deviceClass, channels, mask);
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
