/*
 * Lets the operator tick channels and hands them back as a word with one bit per channel. Each
 * show fills the list afresh from channelCount_, so the count must be set before the dialog is
 * shown, and ticks set beforehand are lost. Word and Checked read the list itself, which keeps its
 * ticks after the dialog closes until the next show. The dialog ends with ResultOk or
 * ResultCancel.
 */
#include "dialogs/Groupstatmask.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

TGroupStatusMask* GroupStatusMask = nullptr;

TGroupStatusMask::TGroupStatusMask(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("GroupStatusMask"));
    setWindowTitle(QStringLiteral("Group status error"));
    GroupStatCkLBox = new QListWidget(this);
    GroupStatCkLBox->setObjectName(QStringLiteral("GroupStatCkLBox"));
    // Sixteen columns; one row high until a caller with more than 16 channels makes it two.
    GroupStatCkLBox->setFlow(QListView::LeftToRight);
    GroupStatCkLBox->setWrapping(true);
    GroupStatCkLBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    GroupStatCkLBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SetAllButton = new QPushButton(QStringLiteral("&Set all"), this);
    ResetAllButton = new QPushButton(QStringLiteral("&Reset all"), this);
    OkButton = new QPushButton(QStringLiteral("&Ok"), this);
    CancelButton = new QPushButton(QStringLiteral("&Cancel"), this);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {SetAllButton, ResetAllButton, OkButton, CancelButton}) buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(GroupStatCkLBox);
    layout->addLayout(buttons);
    CancelButton->setAutoDefault(false);
    OkButton->setDefault(true);
    // The list gets its fixed size before the resize below, because the minimum size hint depends
    // on it.
    SizeList();
    resize(std::max(896, minimumSizeHint().width()), std::max(133, minimumSizeHint().height()));
    connect(SetAllButton, &QPushButton::clicked, this, [this] { SetAllClick(); });
    connect(ResetAllButton, &QPushButton::clicked, this, [this] { ResetAllClick(); });
    connect(OkButton, &QPushButton::clicked, this, [this] { done(ResultOk); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { reject(); });
}

// A column holds the widest item ("chn" and two digits, with its check box) at the list's font;
// at least the designed 861 / 16 pixels wide and 16 high.
void TGroupStatusMask::SizeList() {
    // The probe has to be in the list for the size hint to use the list's font and item drawing.
    // Deleting it takes it out of the list again.
    auto* probe = new QListWidgetItem(QStringLiteral("chn88"), GroupStatCkLBox);
    probe->setFlags(probe->flags() | Qt::ItemIsUserCheckable);
    probe->setCheckState(Qt::Checked);
    const QSize item = GroupStatCkLBox->sizeHintForIndex(GroupStatCkLBox->indexFromItem(probe));
    delete probe;
    const QSize cell(std::max(861 / 16, item.width() + 6), std::max(16, item.height()));
    GroupStatCkLBox->setGridSize(cell);
    const int frame = 2 * GroupStatCkLBox->frameWidth();
    // The width holds sixteen cells, so wrapping puts the seventeenth item on the second row.
    GroupStatCkLBox->setFixedSize(16 * cell.width() + frame + 2, rows_ * cell.height() + frame + 2);
}

void TGroupStatusMask::FormActivate() {
    GroupStatCkLBox->clear();
    for (int j = 0; j < channelCount_; ++j) {
        // Channels run from high to low: with 16 channels item 0 is chn15 and item 15 is chn0.
        // Word depends on this order.
        auto* item = new QListWidgetItem(QStringLiteral("chn%1").arg(channelCount_ - 1 - j), GroupStatCkLBox);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
}

void TGroupStatusMask::SetAllClick() {
    for (int j = 0; j < GroupStatCkLBox->count(); ++j) GroupStatCkLBox->item(j)->setCheckState(Qt::Checked);
}

void TGroupStatusMask::ResetAllClick() {
    for (int j = 0; j < GroupStatCkLBox->count(); ++j) GroupStatCkLBox->item(j)->setCheckState(Qt::Unchecked);
}

// An index outside the list counts as not ticked, so a caller may ask before the list has been
// filled.
bool TGroupStatusMask::Checked(int item) const {
    if (item < 0 || item >= GroupStatCkLBox->count()) return false;
    return GroupStatCkLBox->item(item)->checkState() == Qt::Checked;
}

void TGroupStatusMask::SetChecked(int item, bool on) {
    if (item < 0 || item >= GroupStatCkLBox->count()) return;
    GroupStatCkLBox->item(item)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

int TGroupStatusMask::ItemCount() const { return GroupStatCkLBox->count(); }

void TGroupStatusMask::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Runs after the base class has handled the event, and on each show, so no ticks carry over
    // from an earlier use.
    FormActivate();
}

uint32_t TGroupStatusMask::Word() const {
    const int n = GroupStatCkLBox->count();
    uint32_t word = 0;
    for (int j = 0; j < n; ++j) {
        // Undoes the reversed order of the items: with 16 items, ticking only the first and the
        // last gives 0x8001. Channels above 31 have no place in the word, and the test below keeps
        // the shift in range.
        const int bit = n - 1 - j;
        if (bit < 32 && Checked(j)) word |= 1u << bit;
    }
    return word;
}

void TGroupStatusMask::SetListHeight(int pixels) {
    // The designed heights at 16 pixels an item row: 26 one row, 34 two rows.
    rows_ = std::max(1, (pixels - 2) / 16);
    SizeList();
    // The dialog grows when the taller list needs it but does not shrink again.
    if (height() < minimumSizeHint().height()) resize(width(), minimumSizeHint().height());
}

// Qt also calls reject for the Escape key and the window's close button, so these end with the
// same result as Cancel.
void TGroupStatusMask::reject() { done(ResultCancel); }
