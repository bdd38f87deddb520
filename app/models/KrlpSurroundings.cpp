#include "models/KrlpSurroundings.h"

#include <atomic>

namespace {
KrlpSurroundings& Default() {
    static KrlpSurroundings plain;
    return plain;
}
std::atomic<KrlpSurroundings*> installed{nullptr};
}  // namespace

KrlpSurroundings& Krlp() {
    KrlpSurroundings* s = installed.load();
    return s ? *s : Default();
}

void SetKrlpSurroundings(KrlpSurroundings* surroundings) { installed.store(surroundings); }
