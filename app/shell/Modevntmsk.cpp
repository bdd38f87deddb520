/*
 * Turns the named check boxes into a 16-bit event mask held in word_, which changes only when the
 * button is pressed. One box depends on whether a certain panel window has a module at that
 * moment; without one, its bit is carried over from the previous word.
 */
#include "shell/Modevntmsk.h"

#include "models/KrlpSurroundings.h"
#include "dialogs/CheckList.h"

#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TModEventMaskForm* ModEventMaskForm = nullptr;

namespace {
// Item index and bit of the named boxes.
struct MaskBit {
    int item;
    int bit;
};
// A table is needed because no single rule gives the bit: items 1, 2 and 5 follow 15 - item, but
// item 8 is bit 6.
constexpr MaskBit kBits[] = {{1, 14}, {2, 13}, {5, 10}, {8, 6}};
// Kept out of kBits because its box does not count in every case.
constexpr MaskBit kHwVoltageLimit = {9, 5};
}  // namespace

TModEventMaskForm::TModEventMaskForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ModEventMaskForm"));
    setWindowTitle(QStringLiteral("Module Event Mask"));

    CkLBoxMdEvntMask = new QListWidget(this);
    CkLBoxMdEvntMask->setObjectName(QStringLiteral("CkLBoxMdEvntMask"));
    shell::FillCheckList(CkLBoxMdEvntMask,
                         {QString(), QStringLiteral("METMPngd"), QStringLiteral("MESPLYngd"), QString(), QString(),
                          QStringLiteral("MESFLPngd"), QString(), QString(), QStringLiteral("MEIERR"),
                          QStringLiteral("MEHwVLIMngd")});

    Button1 = new QPushButton(QStringLiteral("&Set"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(CkLBoxMdEvntMask);
    layout->addWidget(Button1);
    resize(170, 280);
}

void TModEventMaskForm::Button1Click() {
    uint16_t w = 0;
    for (const MaskBit& b : kBits)
        if (shell::IsChecked(CkLBoxMdEvntMask, b.item)) w |= static_cast<uint16_t>(1u << b.bit);
    const uint16_t hwBit = static_cast<uint16_t>(1u << kHwVoltageLimit.bit);
    // The hardware voltage limit event exists on the 16-channel KRLP modules only: the box counts
    // while that window has a module.
    if (Krlp().WindowModule(ProgramWindow::KrlpPanel16)) {
        if (shell::IsChecked(CkLBoxMdEvntMask, kHwVoltageLimit.item)) w |= hwBit;
    } else {
        // Example: the old word 0x4020 with just MEIERR checked now gives 0x0040 + 0x0020 =
        // 0x0060, whatever the box of bit 5 shows.
        w |= static_cast<uint16_t>(word_ & hwBit);
    }
    word_ = w;
}
