// The models' decoding of module replies and of the events and log-ons their drains meet: one model
// of a family (chosen by the input) runs a list of its reads against answers taken from the input.
#include "FuzzBus.h"

#include "models/CHVMod16Std.h"
#include "models/CHVMod244SHP.h"
#include "models/CHVMod24SHP.h"
#include "models/CHVMod24f.h"
#include "models/CHVMod8Std.h"
#include "models/CHVModIOStd.h"
#include "models/CHVModNIMHP.h"
#include "models/CHVModNIMStd.h"

namespace {

// The channel (or group) the current read of the plan addresses.
uint8_t picked = 0;

// Each entry is a captureless lambda, which converts to a plain function pointer, so a table holds
// nothing but code addresses and an entry that needs the channel has to take it from picked. Run
// chooses an entry by a byte modulo the table size: with these 26 entries, byte 200 gives index
// 18, ReadGroupStatus4. Adding, removing or moving an entry therefore changes which reads an
// already saved input runs. The same holds for the other tables below.
const std::vector<void (*)(CHVMod16Std&)> kMod16Reads = {
    [](CHVMod16Std& m) { m.ReadVset(); },
    [](CHVMod16Std& m) { m.ReadVmeas(); },
    [](CHVMod16Std& m) { m.ReadImeas(); },
    [](CHVMod16Std& m) { m.ReadChannelStatus(); },
    [](CHVMod16Std& m) { m.ReadItrip(); },
    [](CHVMod16Std& m) { m.ReadVramp(); },
    [](CHVMod16Std& m) { m.ReadChannelOnMask(); },
    [](CHVMod16Std& m) { m.ReadKillEnableMask(); },
    [](CHVMod16Std& m) { m.ReadEmergencyMask(); },
    [](CHVMod16Std& m) { m.ReadModuleStatus(); },
    [](CHVMod16Std& m) { m.ReadAdjustment(); },
    [](CHVMod16Std& m) { m.ReadStoreToEeprom(); },
    [](CHVMod16Std& m) { m.ReadModuleNominal(); },
    [](CHVMod16Std& m) { m.ReadFilter(); },
    [](CHVMod16Std& m) { m.ReadSupplies(); },
    [](CHVMod16Std& m) { m.ReadGroupStatus1(); },
    [](CHVMod16Std& m) { m.ReadGroupStatus2(); },
    [](CHVMod16Std& m) { m.ReadGroupStatus3(); },
    [](CHVMod16Std& m) { m.ReadGroupStatus4(); },
    [](CHVMod16Std& m) { m.ReadModuleInfo(); },
    [](CHVMod16Std& m) { m.ReadBitRate(); },
    [](CHVMod16Std& m) { m.ReadErrorThreshold(); },
    [](CHVMod16Std& m) { m.ReadRelayMask(); },
    [](CHVMod16Std& m) { m.ReadHwCurrentLimit(); },
    [](CHVMod16Std& m) { m.ReadHwVoltageLimit(); },
    [](CHVMod16Std& m) { m.ReadPwmCalibration(); },
};
// With 22 entries, byte 200 gives index 2 here, ReadImeas, so the same plan bytes mean different
// reads in different families.
const std::vector<void (*)(CHVModIOStd&)> kIoCardReads = {
    [](CHVModIOStd& m) { m.ReadVset(); },
    [](CHVModIOStd& m) { m.ReadVmeas(); },
    [](CHVModIOStd& m) { m.ReadImeas(); },
    [](CHVModIOStd& m) { m.ReadChannelStatus(); },
    [](CHVModIOStd& m) { m.ReadItrip(); },
    [](CHVModIOStd& m) { m.ReadChannelNominal(); },
    [](CHVModIOStd& m) { m.ReadVramp(); },
    [](CHVModIOStd& m) { m.ReadChannelOnMask(); },
    [](CHVModIOStd& m) { m.ReadEmergencyMask(); },
    [](CHVModIOStd& m) { m.ReadGeneralEmcyOff(); },
    [](CHVModIOStd& m) { m.ReadModuleStatus(); },
    [](CHVModIOStd& m) { m.ReadRampBypass(); },
    [](CHVModIOStd& m) { m.ReadStoreToEeprom(); },
    [](CHVModIOStd& m) { m.ReadModuleNominal(); },
    [](CHVModIOStd& m) { m.ReadFilter(); },
    [](CHVModIOStd& m) { m.ReadSupplies(); },
    [](CHVModIOStd& m) { m.ReadGroupStatus1(); },
    [](CHVModIOStd& m) { m.ReadGroupStatus3(); },
    [](CHVModIOStd& m) { m.ReadModuleInfo(); },
    [](CHVModIOStd& m) { m.ReadBitRate(); },
    [](CHVModIOStd& m) { m.ReadTriggerTime(); },
    [](CHVModIOStd& m) { m.ReadPolarityMask(); },
};
// These 29 entries outnumber kMostReads, so one plan cannot reach them all; covering the table
// takes several inputs.
const std::vector<void (*)(CHVMod24SHP&)> kMod24Reads = {
    [](CHVMod24SHP& m) { m.ReadVset(); },
    [](CHVMod24SHP& m) { m.ReadVmeas(); },
    [](CHVMod24SHP& m) { m.ReadImeas(); },
    [](CHVMod24SHP& m) { m.ReadChannelStatus(); },
    [](CHVMod24SHP& m) { m.ReadItrip(); },
    [](CHVMod24SHP& m) { m.ReadChannelNominal(); },
    [](CHVMod24SHP& m) { m.ReadVramp(); },
    [](CHVMod24SHP& m) { m.ReadVramp24(); },
    [](CHVMod24SHP& m) { m.ReadChannelOnMask(); },
    [](CHVMod24SHP& m) { m.ReadKillEnableMask(); },
    [](CHVMod24SHP& m) { m.ReadEmergencyMask(); },
    [](CHVMod24SHP& m) { m.ReadModuleStatus(); },
    [](CHVMod24SHP& m) { m.ReadAdjustment(); },
    [](CHVMod24SHP& m) { m.ReadStoreToEeprom(); },
    [](CHVMod24SHP& m) { m.ReadModuleNominal(); },
    [](CHVMod24SHP& m) { m.ReadFilter(); },
    [](CHVMod24SHP& m) { m.ReadSupplies(); },
    [](CHVMod24SHP& m) { m.ReadGroupStatus1(); },
    [](CHVMod24SHP& m) { m.ReadGroupStatus2(); },
    [](CHVMod24SHP& m) { m.ReadGroupStatus3(); },
    [](CHVMod24SHP& m) { m.ReadGroupStatus4(); },
    [](CHVMod24SHP& m) { m.ReadModuleInfo(); },
    [](CHVMod24SHP& m) { m.ReadBitRate(); },
    [](CHVMod24SHP& m) { m.ReadErrorThreshold(); },
    [](CHVMod24SHP& m) { m.ReadRelayMask(); },
    [](CHVMod24SHP& m) { m.ReadHwCurrentLimit(); },
    [](CHVMod24SHP& m) { m.ReadHwVoltageLimit(); },
    [](CHVMod24SHP& m) { m.ReadChannelsAvailableMask(); },
    [](CHVMod24SHP& m) { m.ReadChannelsAvailable(); },
};
// 24 entries, as many as kMostReads, so a full plan could just run each of them once. ReadIset
// stands second here, which shifts the later indices against the tables that go straight from
// ReadVset to ReadVmeas.
const std::vector<void (*)(CHVMod8Std&)> kMod8Reads = {
    [](CHVMod8Std& m) { m.ReadVset(); },
    [](CHVMod8Std& m) { m.ReadIset(); },
    [](CHVMod8Std& m) { m.ReadVmeas(); },
    [](CHVMod8Std& m) { m.ReadImeas(); },
    [](CHVMod8Std& m) { m.ReadChannelStatus(); },
    [](CHVMod8Std& m) { m.ReadChannelNominal(); },
    [](CHVMod8Std& m) { m.ReadVramp(); },
    [](CHVMod8Std& m) { m.ReadChannelOnMask(); },
    [](CHVMod8Std& m) { m.ReadEmergencyMask(); },
    [](CHVMod8Std& m) { m.ReadModuleStatus(); },
    [](CHVMod8Std& m) { m.ReadAdjustment(); },
    [](CHVMod8Std& m) { m.ReadKillEnable(); },
    [](CHVMod8Std& m) { m.ReadStoreToEeprom(); },
    [](CHVMod8Std& m) { m.ReadModuleNominal(); },
    [](CHVMod8Std& m) { m.ReadFilter(); },
    [](CHVMod8Std& m) { m.ReadSupplies(); },
    [](CHVMod8Std& m) { m.ReadGroupStatus1(); },
    [](CHVMod8Std& m) { m.ReadGroupStatus2(); },
    [](CHVMod8Std& m) { m.ReadGroupStatus3(); },
    [](CHVMod8Std& m) { m.ReadModuleInfo(); },
    [](CHVMod8Std& m) { m.ReadBitRate(); },
    [](CHVMod8Std& m) { m.ReadErrorThreshold(); },
    [](CHVMod8Std& m) { m.ReadHwCurrentLimit(); },
    [](CHVMod8Std& m) { m.ReadHwVoltageLimit(); },
};
// The entry type names the model class, so a lambda written for another family does not convert to
// it unless it takes the same reference type; a misplaced line fails to compile.
const std::vector<void (*)(CHVMod244SHP&)> kMod244Reads = {
    [](CHVMod244SHP& m) { m.ReadVset(); },
    [](CHVMod244SHP& m) { m.ReadIset(); },
    [](CHVMod244SHP& m) { m.ReadVmeas(); },
    [](CHVMod244SHP& m) { m.ReadImeas(); },
    [](CHVMod244SHP& m) { m.ReadChannelStatus(); },
    [](CHVMod244SHP& m) { m.ReadChannelNominal(); },
    [](CHVMod244SHP& m) { m.ReadVramp(); },
    [](CHVMod244SHP& m) { m.ReadVramp24(); },
    [](CHVMod244SHP& m) { m.ReadChannelOnMask(); },
    [](CHVMod244SHP& m) { m.ReadEmergencyMask(); },
    [](CHVMod244SHP& m) { m.ReadModuleStatus(); },
    [](CHVMod244SHP& m) { m.ReadAdjustment(); },
    [](CHVMod244SHP& m) { m.ReadKillEnable(); },
    [](CHVMod244SHP& m) { m.ReadStoreToEeprom(); },
    [](CHVMod244SHP& m) { m.ReadModuleNominal(); },
    [](CHVMod244SHP& m) { m.ReadFilter(); },
    [](CHVMod244SHP& m) { m.ReadSupplies(); },
    [](CHVMod244SHP& m) { m.ReadGroupStatus1(); },
    [](CHVMod244SHP& m) { m.ReadGroupStatus2(); },
    [](CHVMod244SHP& m) { m.ReadGroupStatus3(); },
    [](CHVMod244SHP& m) { m.ReadGroupStatus4(); },
    [](CHVMod244SHP& m) { m.ReadModuleInfo(); },
    [](CHVMod244SHP& m) { m.ReadBitRate(); },
    [](CHVMod244SHP& m) { m.ReadErrorThreshold(); },
    [](CHVMod244SHP& m) { m.ReadHwCurrentLimit(); },
    [](CHVMod244SHP& m) { m.ReadHwVoltageLimit(); },
};
// The largest table, with 78 entries: 75 plain reads at indices 0 to 74, then three special ones.
// Index 75 and index 76 pass picked as an argument, and index 77 calls a static function, which is
// why its model parameter has no name. At 24 reads a plan, at least four inputs are needed to run
// every entry.
const std::vector<void (*)(CHVMod24f&)> kKrlpReads = {
    [](CHVMod24f& m) { m.ReadVset(); },
    [](CHVMod24f& m) { m.ReadIset(); },
    [](CHVMod24f& m) { m.ReadVmeas(); },
    [](CHVMod24f& m) { m.ReadImeas(); },
    [](CHVMod24f& m) { m.ReadVbounds(); },
    [](CHVMod24f& m) { m.ReadIbounds(); },
    [](CHVMod24f& m) { m.ReadVnominal(); },
    [](CHVMod24f& m) { m.ReadInominal(); },
    [](CHVMod24f& m) { m.ReadVnominalNeg(); },
    [](CHVMod24f& m) { m.ReadInominalNeg(); },
    [](CHVMod24f& m) { m.ReadRegCvP(); },
    [](CHVMod24f& m) { m.ReadRegCvI(); },
    [](CHVMod24f& m) { m.ReadRegCvD(); },
    [](CHVMod24f& m) { m.ReadRegCcP(); },
    [](CHVMod24f& m) { m.ReadRegCcI(); },
    [](CHVMod24f& m) { m.ReadRegCcD(); },
    [](CHVMod24f& m) { m.ReadRegMinCurrent(); },
    [](CHVMod24f& m) { m.ReadRegMaxCurrent(); },
    [](CHVMod24f& m) { m.ReadVdacWord(); },
    [](CHVMod24f& m) { m.ReadIdacWord(); },
    [](CHVMod24f& m) { m.ReadChannelStatus(); },
    [](CHVMod24f& m) { m.ReadChannelControl(); },
    [](CHVMod24f& m) { m.ReadChannelEventStatus(); },
    [](CHVMod24f& m) { m.ReadChannelEventMask(); },
    [](CHVMod24f& m) { m.ReadModuleStatus(); },
    [](CHVMod24f& m) { m.ReadModuleControl(); },
    [](CHVMod24f& m) { m.ReadKillEnable(); },
    [](CHVMod24f& m) { m.ReadAdjustment(); },
    [](CHVMod24f& m) { m.ReadModuleEventStatus(); },
    [](CHVMod24f& m) { m.ReadModuleEventMask(); },
    [](CHVMod24f& m) { m.ReadModuleEventChannelStatus(); },
    [](CHVMod24f& m) { m.ReadModuleEventChannelMask(); },
    [](CHVMod24f& m) { m.ReadModuleStatus2(); },
    [](CHVMod24f& m) { m.ReadModuleEventStatus2(); },
    [](CHVMod24f& m) { m.ReadVramp(); },
    [](CHVMod24f& m) { m.ReadIramp(); },
    [](CHVMod24f& m) { m.ReadHwVoltageLimit(); },
    [](CHVMod24f& m) { m.ReadHwCurrentLimit(); },
    [](CHVMod24f& m) { m.ReadSupplyP24(); },
    [](CHVMod24f& m) { m.ReadSupplyP5(); },
    [](CHVMod24f& m) { m.ReadTemperature(); },
    [](CHVMod24f& m) { m.ReadErrorThreshold(); },
    [](CHVMod24f& m) { m.ReadLineVoltage(); },
    [](CHVMod24f& m) { m.ReadTemperature2(); },
    [](CHVMod24f& m) { m.ReadTemperature3(); },
    [](CHVMod24f& m) { m.ReadSupplyP15(); },
    [](CHVMod24f& m) { m.ReadSupplyN15(); },
    [](CHVMod24f& m) { m.ReadVmeasConverter(); },
    [](CHVMod24f& m) { m.ReadImeasTotal(); },
    [](CHVMod24f& m) { m.ReadConverterFrequency(); },
    [](CHVMod24f& m) { m.ReadSupplies(); },
    [](CHVMod24f& m) { m.ReadChannelOnMask(); },
    [](CHVMod24f& m) { m.ReadGroupStatus1(); },
    [](CHVMod24f& m) { m.ReadGroupStatus1Long(); },
    [](CHVMod24f& m) { m.ReadGroupStatus2(); },
    [](CHVMod24f& m) { m.ReadGroupStatus2Long(); },
    [](CHVMod24f& m) { m.ReadGroupStatus3(); },
    [](CHVMod24f& m) { m.ReadGroupStatus3Long(); },
    [](CHVMod24f& m) { m.ReadGroupStatus4(); },
    [](CHVMod24f& m) { m.ReadGroupStatusInhibit(); },
    [](CHVMod24f& m) { m.ReadGroupStatusInhibitLong(); },
    [](CHVMod24f& m) { m.ReadModuleStatusByte(); },
    [](CHVMod24f& m) { m.ReadBitRate(); },
    [](CHVMod24f& m) { m.ReadRelayMask(); },
    [](CHVMod24f& m) { m.ReadModuleInfo(); },
    [](CHVMod24f& m) { m.ReadModuleNominal(); },
    [](CHVMod24f& m) { m.ReadDeviceType(); },
    [](CHVMod24f& m) { m.ReadDeviceRecord(); },
    [](CHVMod24f& m) { m.ReadFilter(); },
    [](CHVMod24f& m) { m.ReadFilterSteps(); },
    [](CHVMod24f& m) { m.ReadConfirmText(); },
    [](CHVMod24f& m) { m.ReadAdcReinitCount(); },
    [](CHVMod24f& m) { m.ReadFrequencySync(); },
    [](CHVMod24f& m) { m.ReadBgnNumber(); },
    [](CHVMod24f& m) { m.ReadPwmCalibration(); },
    [](CHVMod24f& m) {
        // Given a value before its address is passed on, so the byte is initialised whether or not
        // the call writes to it.
        uint8_t fine = 0xAA;
        // The channel goes in as an argument here, as the raw input byte from 0 to 255. Neither
        // the returned value nor fine is looked at afterwards.
        m.ReadImeasFine(picked, &fine);
    },
    [](CHVMod24f& m) { m.ReadGroup(picked); },
    [](CHVMod24f&) { CHVMod24f::DrainPending(); },
};
// The shortest table, with 11 entries; a byte of 11 already wraps round to ReadVset.
const std::vector<void (*)(CHVModNIMStd&)> kNimStdReads = {
    [](CHVModNIMStd& m) { m.ReadVset(); },
    [](CHVModNIMStd& m) { m.ReadVmeas(); },
    [](CHVModNIMStd& m) { m.ReadImeas(); },
    [](CHVModNIMStd& m) { m.ReadChannelNominal(); },
    [](CHVModNIMStd& m) { m.ReadItrip(); },
    [](CHVModNIMStd& m) { m.ReadVramp(); },
    [](CHVModNIMStd& m) { m.ReadAutoStartMask(); },
    [](CHVModNIMStd& m) { m.ReadChannelStatus(); },
    [](CHVModNIMStd& m) { m.ReadLamStatus(); },
    [](CHVModNIMStd& m) { m.ReadModuleInfo(); },
    [](CHVModNIMStd& m) { m.ReadBitRate(); },
};
// 13 entries. ReadExtendedRamp and ReadAdjustment sit in the middle, so from index 6 on the
// numbering differs from kNimStdReads.
const std::vector<void (*)(CHVModNIMHP&)> kNimHpReads = {
    [](CHVModNIMHP& m) { m.ReadVset(); },
    [](CHVModNIMHP& m) { m.ReadVmeas(); },
    [](CHVModNIMHP& m) { m.ReadImeas(); },
    [](CHVModNIMHP& m) { m.ReadChannelNominal(); },
    [](CHVModNIMHP& m) { m.ReadItrip(); },
    [](CHVModNIMHP& m) { m.ReadVramp(); },
    [](CHVModNIMHP& m) { m.ReadExtendedRamp(); },
    [](CHVModNIMHP& m) { m.ReadAutoStartMask(); },
    [](CHVModNIMHP& m) { m.ReadAdjustment(); },
    [](CHVModNIMHP& m) { m.ReadChannelStatus(); },
    [](CHVModNIMHP& m) { m.ReadLamStatus(); },
    [](CHVModNIMHP& m) { m.ReadModuleInfo(); },
    [](CHVModNIMHP& m) { m.ReadBitRate(); },
};

// The limit handed to Pairs. One pair is one read with its channel, so this bounds the bus work a
// single input can cause, however long the input is.
constexpr int kMostReads = 24;

// Binds the model to a module and runs the reads the input picks, on channels it picks.
template <class Model>
void Run(FuzzInput& in, const std::vector<void (*)(Model&)>& reads, uint8_t deviceClass) {
    // A fresh model for each input, so nothing a model object stores carries over from the input
    // before and a failure can be repeated from its input alone.
    Model m;
    // Six bits of the input shifted left by three, with 0x200 set: 64 possible identifiers from
    // 0x200 to 0x3F8 in steps of 8. Byte 0x45 keeps 5, which becomes 0x28 and gives 0x228. The
    // identifier and the class are set before the first read, so every read runs on a bound model.
    m.SetModuleId(static_cast<uint16_t>(0x200 | ((in.Byte() & 0x3F) << 3)));
    m.SetDeviceClass(deviceClass);
    // The whole plan is taken before the first read runs, so no answer can change its length or
    // order. An empty plan is fine: the loop then does nothing.
    const std::vector<std::pair<uint8_t, uint8_t>> plan = in.Pairs(kMostReads);
    for (const auto& [read, channel] : plan) {
        // Must be set before the table call, because the lambdas that use picked see only this
        // variable. It outlives the input, but is overwritten ahead of each read.
        picked = channel;
        // The byte is passed on without being reduced to a channel count, so the model also meets
        // numbers far beyond its channels.
        m.SelectChannel(channel);
        // The modulo makes every byte a valid index. It needs a table with at least one entry, as
        // an empty one would divide by zero.
        reads[read % reads.size()](m);
    }
}

}  // namespace

// libFuzzer calls this once, before the first input, so set-up for the whole process belongs here
// and set-up for one input in the function below.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::QuietProgram(true);
    return 0;
}

// Nothing is compared or aborted on here, so a fault shows only as a crash, a sanitizer report or
// a timeout.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const uint8_t family = in.Byte();
    // Taken for every family, even those with a fixed class, so the bytes that follow keep their
    // place whatever the family.
    const uint8_t deviceClass = in.Byte();
    // Built before Run and destroyed after it, so the bus outlives the model whose reads it
    // answers.
    fuzzing::InputBus bus(in, 8);
    // The remainder runs from 0 to 7 and each value has its case, so no default is needed. Byte 13
    // gives 5, the kKrlpReads table.
    switch (family % 8) {
    // The model type is deduced from the table, so the two cannot disagree; only the class number
    // has to be kept in step by hand.
    case 0: Run(in, kMod16Reads, 0); break;
    case 1: Run(in, kIoCardReads, deviceClass % 2 ? 4 : 5); break;
    // Gives 1, 2 or 3: byte 7 leaves 1 and so becomes class 2.
    case 2: Run(in, kMod24Reads, 1 + deviceClass % 3); break;
    case 3: Run(in, kMod8Reads, 6); break;
    case 4: Run(in, kMod244Reads, 7); break;
    // The one case that passes the byte on unchanged, so this model is given any class from 0 to
    // 255, including the numbers used for other families.
    case 5: Run(in, kKrlpReads, deviceClass); break;
    case 6: Run(in, kNimStdReads, deviceClass % 2 ? 10 : 13); break;
    case 7: Run(in, kNimHpReads, deviceClass % 2 ? 11 : 12); break;
    }
    // Zero tells libFuzzer that the input may join the corpus.
    return 0;
}
