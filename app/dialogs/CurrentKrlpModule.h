// The KRLP module a status and control dialog works on, with the window that opened the dialog on
// it (a dialog gets its module from its opener), and a scope that puts a model's channel cursor
// back.
#pragma once

#include "models/CHVMod24f.h"
#include "models/KrlpSurroundings.h"
#include "platform/OperatorDialogs.h"

#include <QString>

#include <cstdint>

namespace dialogs {

struct CurrentKrlp {
    CHVMod24f* module = nullptr;
    ProgramWindow window = ProgramWindow::KrlpPanel16;
    explicit operator bool() const { return module != nullptr; }
    bool Grid() const { return module && window == ProgramWindow::KrlpGrid; }
    bool Panel16() const { return module && window == ProgramWindow::KrlpPanel16; }
    // The hardware-voltage-limit bit (5) is followed for the modules of the 16-channel and grid
    // windows, the windows whose modules have it.
    bool FollowsHwVoltageLimit() const { return Panel16() || Grid(); }
};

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

// Whether the module answered the read just made on it (a cached word stands in otherwise).
inline bool JustAnswered(const CHVMod24f* module) { return module->GetCommState() == CommOk; }

// Whether a word the dialog shows came from an answered read and may be written back; otherwise
// the operator is told that nothing was written.
inline bool ShownWordAnswered(bool answered, const char* word) {
    if (answered) return true;
    platform::MessageBox(platform::MessageRequest{
        QStringLiteral("The module did not answer the read of the %1 shown; nothing was written to it.")
            .arg(QLatin1String(word)),
        QStringLiteral("No answer"), platform::Buttons::Ok, platform::Icon::Warning, platform::Answer::Ok});
    return false;
}

}  // namespace dialogs
