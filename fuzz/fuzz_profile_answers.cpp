// Profiles against modules whose answers (serial numbers, releases, nominal values, limits) come
// from the input: the loader matches and checks the file with what the modules said; a refused
// file writes nothing.
#include "FuzzBus.h"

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

namespace {

struct Modules {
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
    void Bind(M& m, int address, uint8_t cls) {
        m.SetModuleId(static_cast<uint16_t>((address << 3) | 0x200));
        m.SetDeviceClass(cls);
    }

    Modules() {
        list[0].mod16Std = &m16;
        list[1].modIOStd = &io;
        list[2].mod24SHP = &m24;
        list[3].mod8Std = &m8;
        list[4].mod244SHP = &m244;
        list[5].mod24f = &krlp;
        list[6].modNIMStd = &nim;
        list[7].modNIMHP = &nimHp;
    }
    // The device classes the input gives the modules (each within its family).
    void Classes(FuzzInput& in) {
        Bind(m16, 5, 0);
        Bind(io, 6, in.Byte() % 2 ? 4 : 5);
        Bind(m24, 7, static_cast<uint8_t>(1 + in.Byte() % 3));
        Bind(m8, 8, 6);
        Bind(m244, 9, 7);
        Bind(krlp, 10, in.Byte());
        Bind(nim, 11, in.Byte() % 2 ? 10 : 13);
        Bind(nimHp, 12, in.Byte() % 2 ? 11 : 12);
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
    const size_t length = in.Word();
    const std::vector<uint8_t> textBytes = in.Take(length);
    const QByteArray text(reinterpret_cast<const char*>(textBytes.data()), static_cast<qsizetype>(textBytes.size()));
    modules->Classes(in);
    fuzzing::InputBus bus(in, 8);
    bool written = false;
    const profiles::LoadResult r = profiles::LoadProfile(text, modules->list, matchSerial, [&] { written = true; });
    if (!r.ok && (written || !bus.driver.Sent(Call::Write).empty() || r.error.isEmpty())) std::abort();
    if (r.applied > r.sections * static_cast<int>(modules->list.size())) std::abort();
    return 0;
}
