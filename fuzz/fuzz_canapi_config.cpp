// The CAN-API configuration (canapi.cfg and HEVORAN_CANAPI), with newlines or semicolons between
// entries. An accepted table names only buses and interfaces that may be used.
#include "canapi/config.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool semicolons = data[0] & 1;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    canapi::detail::Config config;
    canapi::detail::ParseError error;
    if (!canapi::detail::ParseConfig(text, semicolons, &config, &error)) {
        if (error.line < 1 || error.what.empty()) std::abort();
        return 0;
    }
    auto usable = [](const canapi::detail::Backend& b) {
        using Kind = canapi::detail::Backend::Kind;
        if (b.kind == Kind::Virtual) return canapi::detail::ValidBusName(b.name);
        if (b.kind == Kind::SocketCan) return canapi::detail::ValidInterfaceName(b.name);
        return b.name.empty();
    };
    for (const auto& b : config.hw)
        if (!usable(b)) std::abort();
    if (!usable(config.legacy)) std::abort();
    return 0;
}
