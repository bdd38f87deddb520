#include "module_factory.h"

#include <algorithm>

#include "family_hv16.h"
#include "family_hv8.h"
#include "family_nim.h"
#include "family_iocard.h"
#include "family_krlp.h"
#include "family_crate.h"

namespace hvsim {

namespace {

template <class T>
std::unique_ptr<SimModule> Make(const ModuleConfig& config) {
    return std::make_unique<T>(config);
}

struct Family {
    const char* name;
    std::vector<int> classes;
    std::unique_ptr<SimModule> (*create)(const ModuleConfig&);
};

// One line per family.
const Family kFamilies[] = {
    {"16 channels, classic command set", {0}, &Make<Hv16Module>},
    {"8 channels, 24-bit values, classic command set", {1, 2, 3}, &Make<Hv8Module>},
    {"8 channels, voltage and current set values", {6}, &Make<Hv8Module>},
    {"multi-channel, 24-bit voltage and current set values", {7}, &Make<Hv8Module>},
    {"NIM, two channels", {10, 13}, &Make<NimModule>},
    {"high-precision NIM, two channels", {11, 12}, &Make<NimModule>},
    {"I/O card, classic command set", {4, 5, 8}, &Make<IoCardModule>},
    {"KRLP protocol", {20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44,
                       50, 52, 53, 60, 61, 70, 71, 90}, &Make<KrlpModule>},
    {"crate controller of a KFP crate (not a module: no log-on)", {kCrateControllerClass}, &Make<CrateController>},
};

}  // namespace

std::unique_ptr<SimModule> CreateModule(const ModuleConfig& config, std::string* error) {
    for (const Family& family : kFamilies) {
        if (std::find(family.classes.begin(), family.classes.end(), config.deviceClass) == family.classes.end()) continue;
        std::unique_ptr<SimModule> module = family.create(config);
        const ModuleConfig& used = module->Config();
        if (!used.badKey.empty()) {
            *error = "bad value for " + used.badKey;
            return nullptr;
        }
        if (!used.extra.empty()) {
            *error = "unknown key " + used.extra.begin()->first +
                     (config.deviceClass == kCrateControllerClass ? std::string(" for the crate controller")
                                                                  : " for device class " + std::to_string(config.deviceClass));
            return nullptr;
        }
        return module;
    }
    *error = "device class " + std::to_string(config.deviceClass) + " is not simulated";
    return nullptr;
}

std::vector<std::string> SimulatedFamilies() {
    std::vector<std::string> lines;
    for (const Family& family : kFamilies) {
        std::string classes;
        for (int c : family.classes) {
            if (!classes.empty()) classes += ',';
            classes += c == kCrateControllerClass ? std::string("crate") : std::to_string(c);
        }
        lines.push_back("class " + classes + ": " + family.name);
    }
    return lines;
}

}  // namespace hvsim
