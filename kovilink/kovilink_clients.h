// kovilink: what kovilink_clients.cpp offers: connecting and disconnecting a line (the exported
// entry points of the same meaning).
#pragma once

#include <cstdint>

namespace kovilink_detail {

// InitCanSystem: line 0 on hardware registered by type, port and interrupt (or plug-and-play).
bool ConnectSystem(std::int32_t hwType, std::uint16_t port, std::uint16_t irq, std::uint8_t kbitRate,
                   void* window, char* nameInResultOut);
// InitCanEx, InitCan: a line on plug-and-play hardware.
bool ConnectEx(unsigned line, unsigned kbit, bool allow1000, void* window, char* nameInResultOut);
// ReInitCanSystem: the line's clients, nets and hardware removed.
void DisconnectSystem(unsigned line);
// ReInitCanClient: the clients of the given name removed from the line's nets.
void DisconnectClient(unsigned line, const char* clientName);

}  // namespace kovilink_detail
