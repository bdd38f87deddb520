// One model of every family, on the module addresses 5 to 12 of line 0, as the list a profile is
// loaded into; with Init set up (the loader formats values by resolution class).
#pragma once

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

#include <array>
#include <cstdint>
#include <vector>

namespace fuzzing {

struct FamilyModels {
    CHVMod16Std m16;
    CHVModIOStd io;
    CHVMod24SHP m24;
    CHVMod8Std m8;
    CHVMod244SHP m244;
    CHVMod24f krlp;
    CHVModNIMStd nim;
    CHVModNIMHP nimHp;
    std::vector<profiles::ProfileModule> list = std::vector<profiles::ProfileModule>(8);

    FamilyModels() {
        if (!Init) Init = new CInit(QStringLiteral("/nonexistent/res.cfg"));
        list[0].mod16Std = &m16;
        list[1].modIOStd = &io;
        list[2].mod24SHP = &m24;
        list[3].mod8Std = &m8;
        list[4].mod244SHP = &m244;
        list[5].mod24f = &krlp;
        list[6].modNIMStd = &nim;
        list[7].modNIMHP = &nimHp;
    }

    // The device classes in the order of the list; the models sit on the addresses 5 to 12.
    void Bind(const std::array<uint8_t, 8>& classes) {
        Bind(m16, 5, classes[0]);
        Bind(io, 6, classes[1]);
        Bind(m24, 7, classes[2]);
        Bind(m8, 8, classes[3]);
        Bind(m244, 9, classes[4]);
        Bind(krlp, 10, classes[5]);
        Bind(nim, 11, classes[6]);
        Bind(nimHp, 12, classes[7]);
    }

private:
    template <class M>
    static void Bind(M& m, int address, uint8_t cls) {
        m.SetModuleId(static_cast<uint16_t>((address << 3) | 0x200));
        m.SetDeviceClass(cls);
    }
};

}  // namespace fuzzing
