// The line-wise boot-loader link: echoes and status frames (from the driver's two lists and the
// boot-loader messages the KRLP drain set aside), entering the boot loader and one line's transfer.
#include "FuzzBus.h"

#include "bus/Cancom.h"
#include "flash/KpzBootLink.h"
#include "models/CHVMod24f.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::QuietProgram(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    // The module, the line to transfer and the steps first, then the frames waiting in the driver,
    // the answers to the requests and the frames after each write.
    const uint16_t id = static_cast<uint16_t>(in.Word() & 0x07FE);
    const uint8_t deviceClass = in.Byte();
    const std::vector<uint8_t> lineBytes = in.Piece(40);
    const QByteArray line(reinterpret_cast<const char*>(lineBytes.data()), static_cast<qsizetype>(lineBytes.size()));
    const std::vector<std::pair<uint8_t, uint8_t>> plan = in.Pairs(7);
    fuzzing::InputBus bus(in, 16, true);
    KpzBootLink link(id);
    link.SetDeviceClass(deviceClass);
    for (const auto& [step, parameter] : plan) {
        switch (step % 5) {
        case 0: {
            const QByteArray echo = link.ReadEcho();
            if (echo.size() > 6 || (!echo.isEmpty() && echo != link.EchoText())) std::abort();
            break;
        }
        case 1: {
            const uint16_t status = link.ReadStatus();
            if (status > 0xFF) std::abort();
            flash::KpzStatusText(status);
            break;
        }
        case 2: {
            flash::KpzEnterRules rules;
            rules.repeatOnAnnouncement = parameter & 1;
            rules.resendAfterReads = (parameter >> 1) % 11;
            uint16_t last = 0;
            if (flash::EnterKpzBootLoader(link, rules, &last) && last != flash::KpzReady) std::abort();
            break;
        }
        case 3: {
            // One attempt per line: the run is told to stop after a failed one.
            flash::LineRun run;
            run.echoPolls = 3;
            run.stopping = [] { return true; };
            uint16_t last = 0;
            if (flash::TransferLine(link, line, run, &last) && last != flash::KpzLineTaken) std::abort();
            break;
        }
        case 4: CHVMod24f::DrainPending(); break;
        }
    }
    // What the drain set aside goes with this input.
    uint16_t w = 0;
    uint8_t buffer[9];
    char time[20];
    while (PopPendingBootMessage(&w, buffer, time)) {
    }
    return 0;
}
