// The KRLP module the status and control dialogs work on: the module bound to the 16-channel KRLP
// window if it holds one, else the panel window's, else the channel grid window's. Every handler
// asks anew; the dialogs keep no model pointer.
#pragma once

#include "models/CHVMod24f.h"
#include "models/KrlpSurroundings.h"

#include <cstdint>

namespace dialogs {

struct CurrentKrlp {
    CHVMod24f* module = nullptr;
    KrlpWindow window = KrlpWindow::Panel16;
    explicit operator bool() const { return module != nullptr; }
    bool Grid() const { return module && window == KrlpWindow::Grid; }
    bool Panel16() const { return module && window == KrlpWindow::Panel16; }
};

inline CurrentKrlp CurrentKrlpModule() {
    for (KrlpWindow w : {KrlpWindow::Panel16, KrlpWindow::Panel, KrlpWindow::Grid})
        if (CHVMod24f* m = Krlp().WindowModule(w)) return CurrentKrlp{m, w};
    return {};
}

// Selects a channel on a model for the lifetime of the scope and puts the model's cursor back
// afterwards, so that the window's own round-robin refresh is not disturbed.
class ChannelScope {
public:
    ChannelScope(CHVMod24f* module, uint8_t channel) : module_(module), saved_(module->GetChannel()) {
        module_->SelectChannel(channel);
    }
    ~ChannelScope() { module_->SelectChannel(saved_); }
    ChannelScope(const ChannelScope&) = delete;
    ChannelScope& operator=(const ChannelScope&) = delete;

private:
    CHVMod24f* module_;
    uint8_t saved_;
};

}  // namespace dialogs
