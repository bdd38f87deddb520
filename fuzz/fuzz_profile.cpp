// Profiles: the loader's check of a whole file and its match to one module of every family, with
// simulated modules answering in this process. A refused file writes nothing.
#include "FuzzInput.h"
#include "FuzzModules.h"
#include "FuzzProgram.h"
#include "SimDriver.h"

#include <cstdlib>

namespace {

struct Modules {
    SimDriver bus;
    fuzzing::FamilyModels models;

    Modules() {
        for (const char* config : {"class=0,addr=5,vnom=3000,inom=3000", "class=4,addr=6", "class=1,addr=7",
                                   "class=6,addr=8", "class=7,addr=9", "class=20,addr=10,vnom=3000",
                                   "class=10,addr=11", "class=11,addr=12"})
            bus.Add(config);
        models.Bind({0, 4, 1, 6, 7, 20, 10, 11});
    }
};

Modules* modules = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::QuietProgram(true);
    modules = new Modules;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const bool matchSerial = in.Byte() & 1;
    const QByteArray text = in.Rest();
    modules->bus.Clear();
    bool written = false;
    const profiles::LoadResult r = profiles::LoadProfile(text, modules->models.list, matchSerial, [&] { written = true; });
    if (!r.ok && (written || modules->bus.Writes() > 0 || r.error.isEmpty())) std::abort();
    if (r.applied > r.sections * static_cast<int>(modules->models.list.size())) std::abort();
    fuzzing::ForgetBoxes();
    return 0;
}
