// Creates the simulated module of a device class.
//
// Adding a family: write family_<name>.h/.cpp with a class derived from SimModule,
// and add one line for it to the family table in module_factory.cpp.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim_module.h"

namespace hvsim {

// The module for config.deviceClass, or null with *error set (class not simulated,
// unknown or bad key).
std::unique_ptr<SimModule> CreateModule(const ModuleConfig& config, std::string* error);

// "0 (16-channel)" lines for the help text.
std::vector<std::string> SimulatedFamilies();

}  // namespace hvsim
