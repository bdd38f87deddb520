// A simulated module from an hvsim module description ("class=0,addr=5,...").
#pragma once

#include "module_factory.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

inline std::unique_ptr<hvsim::SimModule> MakeModule(const std::string& spec) {
    std::string error;
    auto config = hvsim::ModuleConfig::Parse(spec, &error);
    EXPECT_TRUE(config) << error;
    auto m = config ? hvsim::CreateModule(*config, &error) : nullptr;
    EXPECT_TRUE(m) << error;
    return m;
}
