/*
 * Builds a dialog with a checkable list and a button that turns the checked rows into a 16-bit
 * word, which stays unchanged until the button is clicked again.
 */
#include "shell/Chnevntmsk.h"

#include "dialogs/CheckList.h"

#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TChnEventMaskForm* ChnEventMaskForm = nullptr;

TChnEventMaskForm::TChnEventMaskForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ChnEventMaskForm"));
    setWindowTitle(QStringLiteral("Chn Event Mask"));

    CkLBoxEventMask = new QListWidget(this);
    CkLBoxEventMask->setObjectName(QStringLiteral("CkLBoxEventMask"));
    // Button1Click finds the items by row, so their order here fixes which bit each one sets.
    shell::FillCheckList(CkLBoxEventMask,
                         {QStringLiteral("MEVLIM"), QStringLiteral("MECLIM"), QStringLiteral("METRIP"),
                          QStringLiteral("MEEINH"), QStringLiteral("MEVBNDs"), QStringLiteral("MECBNDs"),
                          QStringLiteral("MECV"), QStringLiteral("MECC"), QStringLiteral("MEEMCY"),
                          QStringLiteral("MEEOR"), QStringLiteral("MEON"), QStringLiteral("MEIERR"),
                          QStringLiteral("MEREG")});

    Button1 = new QPushButton(QStringLiteral("&Set"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(CkLBoxEventMask);
    layout->addWidget(Button1);
    resize(160, 320);
}

void TChnEventMaskForm::Button1Click() {
    uint16_t w = 0;
    for (int i = 0; i <= 5; ++i)
        if (shell::IsChecked(CkLBoxEventMask, i)) w |= static_cast<uint16_t>(1u << (15 - i));
    // Bits 9, 8 and 0 have no item and stay 0, hence the different offset from row 6 on. METRIP
    // (row 2) and MEON (row 10) give 0x2000 | 0x0008 = 0x2008; all thirteen give 0xFCFE.
    for (int i = 6; i <= 12; ++i)
        if (shell::IsChecked(CkLBoxEventMask, i)) w |= static_cast<uint16_t>(1u << (13 - i));
    word_ = w;
}
