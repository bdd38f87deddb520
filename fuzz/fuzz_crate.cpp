// The crate controller model: scan answers (the direct answer to the scan request and what waits
// in the driver queue), the alarms its drain meets, and the answers to its register reads.
#include "FuzzBus.h"

#include "crate/Crate.h"

#include <QLabel>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

QLabel* status = nullptr;
QLabel* comment = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::QuietProgram(true);
    status = new QLabel;
    comment = new QLabel;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    // The crate's identifier and the steps with their parameters come first, then the frames
    // waiting in the driver and the answers to the requests.
    const uint16_t crateId = in.Word() & 0x7FF;
    const std::vector<std::pair<uint8_t, uint8_t>> plan = in.Pairs(15);
    fuzzing::InputBus bus(in, 16);
    TCrate crate;
    crate.SetCrateId(static_cast<int16_t>(crateId));
    crate.SetDisplay(status, comment, nullptr);
    for (const auto& [step, parameter] : plan) {
        switch (step % 12) {
        case 0: crate.ScanCrate(); break;
        case 1: crate.DrainAlarms(); break;
        case 2: crate.ReadStatus(); break;
        case 3: crate.ReadVcc24(); break;
        case 4: crate.ReadVcc5(); break;
        case 5: crate.ReadVbat(); break;
        case 6: crate.ReadTemperatureBP(); break;
        case 7: crate.ReadTemperaturePS(); break;
        case 8: crate.ReadTemperature3(); break;
        case 9: crate.ReadStatusWord(); break;
        case 10: {
            const ModuleInfoRecord info = crate.ReadDeviceInfo();
            // The texts are always closed within their fields.
            if (!std::memchr(info.serial, 0, sizeof info.serial) || !std::memchr(info.firmware, 0, sizeof info.firmware))
                std::abort();
            CrateReleaseNumber(info.firmware);
            break;
        }
        case 11: {
            std::vector<CrateScanAnswer> answers;
            const int limit = parameter >> 2;
            CollectCrateScan(parameter & 3, limit, &answers);
            if (answers.size() > static_cast<size_t>(std::max(limit, 1))) std::abort();
            break;
        }
        }
    }
    return 0;
}
