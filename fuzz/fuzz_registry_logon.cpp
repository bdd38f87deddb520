// The registry's log-on handling: frames from the driver's two lists (log-ons and whatever else
// comes), the models' log-on reads answered from the input, then both map painters and the
// registry's farewell to every module.
#include "FuzzBus.h"

#include "bus/Cancom.h"
#include "support/QuietRegistryHost.h"

namespace {

struct Host : QuietRegistryHost {
    bool fast = false;
    bool service = false;
    uint16_t line = 0;
    uint16_t flashing = 0;
    bool FastCommunication() const override { return fast; }
    bool ServiceSwitch() const override { return service; }
    uint16_t CanLine() const override { return line; }
    uint16_t KpzFlashModuleId() const override { return flashing; }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::QuietProgram(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    InsertionMode = 0;
    Host host;
    const uint8_t flags = in.Byte();
    host.fast = flags & 1;
    host.service = flags & 2;
    host.line = (flags >> 4) & 0x0F;
    host.flashing = (flags & 4) ? static_cast<uint16_t>(0x200 | ((in.Byte() & 0x3F) << 3)) : 0;
    fuzzing::InputBus bus(in, 16);
    TCANComunicator registry(&host);
    for (int step = 0; step < 40 && (bus.driver.PendingCount() > 0 || KeptLogOnCount() > 0); ++step)
        registry.ProcessLogOns();
    registry.PaintModuleMap(flags & 8 ? 1 : 0);
    registry.RepaintModuleMap();
    return 0;
}
