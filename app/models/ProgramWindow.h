// The program's control windows, one form each: the one vocabulary in which every seam between the
// floors (the models' environment, the KRLP model's surroundings, the forms seam) names them.
#pragma once

enum class ProgramWindow {
    Hv16,         // THV831xxx: 16-channel modules
    Hv8,          // THV832xxx: 8-channel 24-bit modules
    Hv8m,         // THV832xx3: the same family's class-3 modules
    Hv8Std,       // THV833xxx: 8-channel standard modules
    Hv8f,         // THV834xxx: 8-channel 24-bit modules of class 7
    NimStd,       // THV861xxx: standard NIM modules
    NimHp,        // THV862xxx: high-precision NIM modules
    IoCard,       // THV815xxx: I/O cards
    KrlpPanel,    // THV835xxx: KRLP panel
    KrlpPanel16,  // THV831xxxf: KRLP panel of device class 21
    KrlpGrid,     // TKrlpChannels: KRLP channel grid
};

// Every window, in the order above; the count sizes tables indexed by window.
inline constexpr ProgramWindow kProgramWindows[] = {
    ProgramWindow::Hv16,   ProgramWindow::Hv8,    ProgramWindow::Hv8m,      ProgramWindow::Hv8Std,
    ProgramWindow::Hv8f,   ProgramWindow::NimStd, ProgramWindow::NimHp,     ProgramWindow::IoCard,
    ProgramWindow::KrlpPanel, ProgramWindow::KrlpPanel16, ProgramWindow::KrlpGrid};
inline constexpr int kProgramWindowCount = static_cast<int>(ProgramWindow::KrlpGrid) + 1;
static_assert(sizeof kProgramWindows / sizeof kProgramWindows[0] == kProgramWindowCount);
