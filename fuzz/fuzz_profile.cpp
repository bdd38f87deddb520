// Profiles: the loader's check of a whole file and its match to one module of every family, with
// simulated modules answering in this process. A refused file writes nothing.
#include "FuzzInput.h"
#include "FuzzProgram.h"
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
#include "shell/Profiles.h"

#include <cstdlib>
#include <memory>

namespace {

struct Modules {
    SimDriver bus;
    CHVMod16Std m16;
    CHVModIOStd io;
    CHVMod24SHP m24;
    CHVMod8Std m8;
    CHVMod244SHP m244;
    CHVMod24f krlp;
    CHVModNIMStd nim;
    CHVModNIMHP nimHp;
    std::vector<profiles::ProfileModule> list = std::vector<profiles::ProfileModule>(8);

    template <class M>
    void Bind(M& m, const char* config, int address, uint8_t cls) {
        bus.Add(config);
        m.SetModuleId(static_cast<uint16_t>((address << 3) | 0x200));
        m.SetDeviceClass(cls);
    }

    Modules() {
        Bind(m16, "class=0,addr=5,vnom=3000,inom=3000", 5, 0);
        Bind(io, "class=4,addr=6", 6, 4);
        Bind(m24, "class=1,addr=7", 7, 1);
        Bind(m8, "class=6,addr=8", 8, 6);
        Bind(m244, "class=7,addr=9", 9, 7);
        Bind(krlp, "class=20,addr=10,vnom=3000", 10, 20);
        Bind(nim, "class=10,addr=11", 11, 10);
        Bind(nimHp, "class=11,addr=12", 12, 11);
        list[0].mod16Std = &m16;
        list[1].modIOStd = &io;
        list[2].mod24SHP = &m24;
        list[3].mod8Std = &m8;
        list[4].mod244SHP = &m244;
        list[5].mod24f = &krlp;
        list[6].modNIMStd = &nim;
        list[7].modNIMHP = &nimHp;
    }
};

Modules* modules = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::QuietProgram(true);
    Init = new CInit(QStringLiteral("/nonexistent/res.cfg"));
    modules = new Modules;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const bool matchSerial = in.Byte() & 1;
    const QByteArray text = in.Rest();
    modules->bus.Clear();
    bool written = false;
    const profiles::LoadResult r = profiles::LoadProfile(text, modules->list, matchSerial, [&] { written = true; });
    if (!r.ok && (written || modules->bus.Writes() > 0 || r.error.isEmpty())) std::abort();
    if (r.applied > r.sections * static_cast<int>(modules->list.size())) std::abort();
    fuzzing::ForgetBoxes();
    return 0;
}
