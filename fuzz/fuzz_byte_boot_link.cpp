// The byte-wise boot-loader link: the status answers to boot bytes (met among whatever else the
// module's line carries) and the device identity read through the module's model.
#include "FuzzBus.h"

#include "flash/BootLink.h"
#include "forms/ProgramForms.h"
#include "models/CHVMod16Std.h"
#include "shell/Surroundings.h"
#include "windows/Hvvset16ch.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint16_t kModule = 0x228;  // address 5, line 0
CHVMod16Std* model = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::QuietProgram(true);
    // The identity is read through the model of the window that shows the module, as in the program.
    forms::InstallForms(MakeProgramForms());
    model = new CHVMod16Std;
    model->SetModuleId(kModule);
    HV831xxx = new THV831xxx;
    HV831xxx->SetModule(model);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    // The addressed module (the one with a model, or one without) and the steps first, then the
    // frames waiting in the driver, the answers to the requests and the frames after each write.
    const uint8_t flags = in.Byte();
    const uint16_t word = (flags & 1) ? kModule : static_cast<uint16_t>(0x200 | (((flags >> 1) & 0x3F) << 3));
    const std::vector<std::pair<uint8_t, uint8_t>> plan = in.Pairs(7);
    fuzzing::InputBus bus(in, 16, true);
    CBootLink link(CBootLink::Owner{[word] { return word; }, [](const char*) {}});
    link.SetWaitForAnswer((flags & 0x80) ? 0 : 1);
    for (const auto& [step, c] : plan) {
        switch (step % 3) {
        case 0: link.EnterBootLoader(); break;
        case 1: link.SendBootByte(c); break;
        case 2: {
            char ident[16];
            std::memset(ident, 0x5A, sizeof ident);
            link.ReadDeviceIdent(ident);
            // Seven characters at most, closed, nothing written past the eight the caller holds.
            if (std::strlen(ident) > 7 || ident[8] != 0x5A) std::abort();
            break;
        }
        }
    }
    return 0;
}
