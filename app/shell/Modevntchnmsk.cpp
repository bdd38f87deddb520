/*
 * Shows sixteen boxes in one row and turns them into a 16-bit mask held in word_. The row runs
 * from the highest channel to the lowest, so list item and bit number are mirrored: item 0 is bit
 * 15. Two buttons set all boxes and the word together, while boxes clicked one by one count only
 * after the set button is pressed.
 */
#include "shell/Modevntchnmsk.h"

#include "dialogs/CheckList.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TModEventChnMaskForm* ModEventChnMaskForm = nullptr;

namespace {
constexpr int kChannels = 16;
constexpr int kColumn = 28;  // pixels per box column
}  // namespace

TModEventChnMaskForm::TModEventChnMaskForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ModEventChnMaskForm"));
    setWindowTitle(QStringLiteral("Module event channel mask"));

    GroupBox1 = new QGroupBox(QStringLiteral("Module.EventChannelMask"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto* grid = new QGridLayout(GroupBox1);
    // Without spacing, and with labels as wide as the list's grid cells, each label stands above
    // its own box.
    grid->setHorizontalSpacing(0);
    for (int column = 0; column < kChannels; ++column) {
        // Column 0 gets C15 and column 15 gets C0, the same order as the items of the list.
        auto* label = new QLabel(QStringLiteral("C%1").arg(kChannels - 1 - column), GroupBox1);
        label->setObjectName(QStringLiteral("LabelC%1").arg(kChannels - 1 - column));
        label->setFixedWidth(kColumn);
        label->setAlignment(Qt::AlignCenter);
        grid->addWidget(label, 0, column);
    }
    CkLBoxMdECM = new QListWidget(GroupBox1);
    CkLBoxMdECM->setObjectName(QStringLiteral("CkLBoxMdECM"));
    CkLBoxMdECM->setFlow(QListView::LeftToRight);
    CkLBoxMdECM->setWrapping(false);
    CkLBoxMdECM->setGridSize(QSize(kColumn, 22));
    CkLBoxMdECM->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    CkLBoxMdECM->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Sixteen cells of 28 pixels are 448 pixels, plus the frame on both sides. All boxes fit,
    // which matters because the scroll bars are switched off.
    CkLBoxMdECM->setFixedSize(kColumn * kChannels + 2 * CkLBoxMdECM->frameWidth(), 26);
    QStringList blanks;
    for (int i = 0; i < kChannels; ++i) blanks << QString();
    shell::FillCheckList(CkLBoxMdECM, blanks);
    grid->addWidget(CkLBoxMdECM, 1, 0, 1, kChannels);

    Button4 = new QPushButton(QStringLiteral("Se&t"), this);
    Button4->setObjectName(QStringLiteral("Button4"));
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    selAll = new QPushButton(QStringLiteral("Select &all"), this);
    selAll->setObjectName(QStringLiteral("selAll"));
    connect(selAll, &QPushButton::clicked, this, [this] { selAllClick(); });
    rstAll = new QPushButton(QStringLiteral("Reset a&ll"), this);
    rstAll->setObjectName(QStringLiteral("rstAll"));
    connect(rstAll, &QPushButton::clicked, this, [this] { rstAllClick(); });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(selAll);
    buttons->addWidget(rstAll);
    buttons->addStretch(1);
    buttons->addWidget(Button4);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(GroupBox1);
    layout->addLayout(buttons);
}

void TModEventChnMaskForm::Button4Click() {
    uint16_t w = 0;
    // Example: only the leftmost box (item 0) and the rightmost (item 15) checked give bits 15 and
    // 0, so 0x8001.
    for (int i = 0; i < kChannels; ++i)
        if (shell::IsChecked(CkLBoxMdECM, kChannels - 1 - i)) w |= static_cast<uint16_t>(1u << i);
    word_ = w;
}

void TModEventChnMaskForm::selAllClick() {
    for (int i = 0; i < kChannels; ++i) shell::SetChecked(CkLBoxMdECM, i, true);
    // Stored at once, so the mask agrees with the boxes without a press of the set button.
    word_ = 0xFFFF;
}

void TModEventChnMaskForm::rstAllClick() {
    for (int i = 0; i < kChannels; ++i) shell::SetChecked(CkLBoxMdECM, i, false);
    word_ = 0;
}
