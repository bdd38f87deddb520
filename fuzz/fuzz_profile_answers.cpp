// Profiles against modules whose answers (serial numbers, releases, nominal values, limits) come
// from the input: the loader matches and checks the file with what the modules said; a refused
// file writes nothing.
#include "FuzzBus.h"
#include "FuzzModules.h"

#include <cstdlib>

namespace {

fuzzing::FamilyModels* modules = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::QuietProgram(true);
    modules = new fuzzing::FamilyModels;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const bool matchSerial = in.Byte() & 1;
    const size_t length = in.Word();
    const std::vector<uint8_t> textBytes = in.Take(length);
    const QByteArray text(reinterpret_cast<const char*>(textBytes.data()), static_cast<qsizetype>(textBytes.size()));
    // The device classes the input gives the modules, each within its family.
    const uint8_t io = in.Byte() % 2 ? 4 : 5;
    const uint8_t m24 = static_cast<uint8_t>(1 + in.Byte() % 3);
    const uint8_t krlp = in.Byte();
    const uint8_t nim = in.Byte() % 2 ? 10 : 13;
    const uint8_t nimHp = in.Byte() % 2 ? 11 : 12;
    modules->Bind({0, io, m24, 6, 7, krlp, nim, nimHp});
    fuzzing::InputBus bus(in, 8);
    bool written = false;
    const profiles::LoadResult r = profiles::LoadProfile(text, modules->list, matchSerial, [&] { written = true; });
    if (!r.ok && (written || !bus.driver.Sent(Call::Write).empty() || r.error.isEmpty())) std::abort();
    if (r.applied > r.sections * static_cast<int>(modules->list.size())) std::abort();
    return 0;
}
