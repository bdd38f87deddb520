// Common ground of the profile tests: simulated modules on an in-process bus, one model of every
// family bound to them, scripted operator boxes and waits that only count.
#pragma once

#include "SimDriver.h"

#include "bus/CInit.h"
#include "models/CHVMod16Std.h"
#include "models/CHVMod244SHP.h"
#include "models/CHVMod24SHP.h"
#include "models/CHVMod24f.h"
#include "models/CHVMod8Std.h"
#include "models/CHVModIOStd.h"
#include "models/CHVModNIMHP.h"
#include "models/CHVModNIMStd.h"
#include "models/ModelEnvironment.h"
#include "models/RequestLoop.h"
#include "platform/Clock.h"
#include "platform/OperatorDialogs.h"
#include "shell/Profiles.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Puts the address above the three low bits and sets bit 0x200, which SimDriver looks for in
// answers and writes. Address 5 gives 40 + 512 = 552, or 0x228.
inline uint16_t IdWord(int address) { return static_cast<uint16_t>((address << 3) | 0x200); }

// Tells the models which CAN line to use; a test can change the line through the fixture's env.
struct LineEnvironment : models::ModelEnvironment {
    uint16_t line = 0;
    uint16_t CanLine() override { return line; }
};

// One model of every family, each with its simulated module.
struct AllFamilies {
    // The models are owned here and are created before the constructor body adds the simulated
    // modules.
    std::unique_ptr<CHVMod16Std> m16 = std::make_unique<CHVMod16Std>();
    std::unique_ptr<CHVModIOStd> io = std::make_unique<CHVModIOStd>();
    std::unique_ptr<CHVMod24SHP> m24 = std::make_unique<CHVMod24SHP>();
    std::unique_ptr<CHVMod8Std> m8 = std::make_unique<CHVMod8Std>();
    std::unique_ptr<CHVMod244SHP> m244 = std::make_unique<CHVMod244SHP>();
    std::unique_ptr<CHVMod24f> krlp = std::make_unique<CHVMod24f>();
    std::unique_ptr<CHVModNIMStd> nim = std::make_unique<CHVModNIMStd>();
    std::unique_ptr<CHVModNIMHP> nimHp = std::make_unique<CHVModNIMHP>();

    // A template, because the call is made on a different class for each family.
    template <class M>
    static void Bind(M& m, int address, uint8_t cls) {
        m.SetModuleId(IdWord(address));
        m.SetDeviceClass(cls);
    }

    // The address and class in each Add text must agree with the Bind call for the same family.
    // With addr=5 the module listens as 552, and Bind(*m16, 5, 0) gives the model that same
    // identifier; a mismatch would leave its requests unanswered.
    explicit AllFamilies(SimDriver& bus) {
        bus.Add("class=0,addr=5,vnom=3000,inom=3000");
        bus.Add("class=4,addr=6");
        bus.Add("class=1,addr=7");
        bus.Add("class=6,addr=8");
        bus.Add("class=7,addr=9");
        bus.Add("class=20,addr=10,channels=8");
        bus.Add("class=10,addr=11");
        bus.Add("class=11,addr=12");
        Bind(*m16, 5, 0);
        Bind(*io, 6, 4);
        Bind(*m24, 7, 1);
        Bind(*m8, 8, 6);
        Bind(*m244, 9, 7);
        Bind(*krlp, 10, 20);
        Bind(*nim, 11, 10);
        Bind(*nimHp, 12, 11);
    }

    // One registry entry per family, in this order.
    std::vector<profiles::ProfileModule> Modules() const {
        // The index becomes the section number in the written profile, so SetLine(t, 4, ...) edits
        // the entry at out[4]. The entries borrow their models, so this object must outlive them.
        std::vector<profiles::ProfileModule> out(8);
        out[0].mod16Std = m16.get();
        out[1].modIOStd = io.get();
        out[2].mod24SHP = m24.get();
        out[3].mod8Std = m8.get();
        out[4].mod244SHP = m244.get();
        out[5].mod24f = krlp.get();
        out[6].modNIMStd = nim.get();
        out[7].modNIMHP = nimHp.get();
        return out;
    }
};

// Installs the scripted surroundings before each test and takes them down after it. The hooks
// capture the fixture and the environment is one of its members, so none of them may stay
// installed once the test object is gone.
class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Created by the first test that finds it missing, then shared by later ones; the fixture
        // does not delete it.
        if (!Init) Init = new CInit(QStringLiteral("/nonexistent/res.cfg"));
        models::SetModelEnvironment(&env);
        models::SetRetryPause([] {});
        // Adds up the requested milliseconds without sleeping.
        platform::SetWaitHook([this](int ms) { waited += ms; });
        platform::Script script;
        // Boxes are recorded and answered at once, so a test checks them afterwards by count and
        // text.
        script.onMessage = [this](const platform::MessageRequest& r) {
            boxes.push_back(r.text);
            return platform::Answer::Ignore;
        };
        // fileAnswer is read when the dialog is asked for, so a test can change it between two
        // menu actions.
        script.onFile = [this](const platform::FileRequest& r) {
            fileRequests.push_back(r);
            return fileAnswer;
        };
        platform::InstallScript(script);
        platform::ClearRecorded();
    }
    void TearDown() override {
        platform::RemoveScript();
        platform::SetWaitHook({});
        models::SetRetryPause(nullptr);
        models::SetModelEnvironment(nullptr);
        // This setting outlives the fixture; without the reset, a test that chose filter 2 would
        // affect the next one.
        profiles::SetScriptedFilterIndex(1);
    }

    // The communication-error questions asked so far.
    int CommErrors() const {
        // Counts by text, because boxes also holds other messages, such as those about damaged
        // files.
        int n = 0;
        for (const QString& b : boxes)
            if (b.contains(QStringLiteral("Communication error"))) ++n;
        return n;
    }

    SimDriver bus;
    LineEnvironment env;
    int waited = 0;
    QStringList boxes;
    QString fileAnswer;
    std::vector<platform::FileRequest> fileRequests;
};

// ----- editing profile texts ---------------------------------------------------------------------

// The lines of section n (0-based; the section's "[ModulAdr]" line is line 0).
inline QList<QByteArray> SectionLines(const QByteArray& text, int n) {
    // A text ending in a newline yields one empty last element, which counts as a line of the last
    // section.
    const QList<QByteArray> lines = text.split('\n');
    QList<QByteArray> out;
    int section = -1;
    for (const QByteArray& l : lines) {
        if (l.startsWith("[ModulAdr]")) ++section;
        if (section == n) out << l;
        if (section > n) break;
    }
    return out;
}

// Replaces the line with the key (key, tab, values) of section n; the whole line when `whole`.
inline QByteArray SetLine(const QByteArray& text, int n, const QByteArray& key, const QByteArray& values) {
    // Only the first match is replaced. The tab in the comparison keeps "FlexGroupNumber 3" from
    // matching "FlexGroupNumber 31". Empty values leave the bare key without a tab, and a missing
    // key fails the test and returns the text unchanged.
    QList<QByteArray> lines = text.split('\n');
    int section = -1;
    for (QByteArray& l : lines) {
        if (l.startsWith("[ModulAdr]")) ++section;
        if (section == n && (l.startsWith(key + '\t') || l == key)) {
            l = values.isEmpty() ? key : key + '\t' + values;
            return lines.join('\n');
        }
    }
    ADD_FAILURE() << "no line " << key.constData() << " in section " << n;
    return text;
}

// Replaces line i (counted from the section's first line) of section n.
inline QByteArray SetLineAt(const QByteArray& text, int n, int i, const QByteArray& line) {
    // For lines that have no key to search by, such as channel names. The marker line resets the
    // count to 0, so i = 1 is the line right after it.
    QList<QByteArray> lines = text.split('\n');
    int section = -1;
    int at = 0;
    for (QByteArray& l : lines) {
        if (l.startsWith("[ModulAdr]")) {
            ++section;
            at = 0;
        }
        if (section == n && at == i) {
            l = line;
            return lines.join('\n');
        }
        ++at;
    }
    ADD_FAILURE() << "no line " << i << " in section " << n;
    return text;
}

// Tab-separated values.
inline QByteArray Tabbed(std::initializer_list<long long> values) {
    QByteArray out;
    // The tab goes in front of each value but the first: {15, 16675} becomes "15", a tab, "16675".
    for (long long v : values) out += (out.isEmpty() ? "" : "\t") + QByteArray::number(v);
    return out;
}
