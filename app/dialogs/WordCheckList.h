// Status and control words shown in check lists, one item per bit, highest bit first.
//
// An item that stands for no bit (in the module's device class) is a blank header: an empty text
// without a check box. Showing a word leaves blank headers alone; a word built from a list takes
// only the ordinary items, so every bit without an item goes out as 0.
#pragma once

#include "dialogs/CheckList.h"

#include <QListWidget>
#include <QString>

#include <cstdint>
#include <span>

namespace dialogs {

// One item of a word list and the bit it shows.
struct ItemBit {
    int item;
    int bit;
};
using ItemBits = std::span<const ItemBit>;

inline bool IsBlankHeader(const QListWidget* list, int i) {
    const QListWidgetItem* item = list ? list->item(i) : nullptr;
    return !item || !(item->flags() & Qt::ItemIsUserCheckable);
}

inline void MakeBlankHeader(QListWidget* list, int i) {
    QListWidgetItem* item = list ? list->item(i) : nullptr;
    if (!item) return;
    item->setText(QString());
    item->setData(Qt::CheckStateRole, QVariant());  // no check box drawn
    item->setFlags(Qt::ItemIsEnabled);
}

// Turns an item into an ordinary check box with the given text (its check state is kept when it
// already was one, else it starts unchecked).
inline void MakeOrdinary(QListWidget* list, int i, const QString& text) {
    QListWidgetItem* item = list ? list->item(i) : nullptr;
    if (!item) return;
    const bool wasOrdinary = item->flags() & Qt::ItemIsUserCheckable;
    item->setText(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    if (!wasOrdinary) item->setCheckState(Qt::Unchecked);
}

// Check state of an ordinary item (false for blank headers and beyond the list).
inline bool ItemOn(const QListWidget* list, int i) { return !IsBlankHeader(list, i) && shell::IsChecked(list, i); }

// Shows a word: every listed ordinary item gets the state of its bit.
inline void ShowWord(QListWidget* list, ItemBits bits, uint32_t word) {
    for (const ItemBit& b : bits)
        if (!IsBlankHeader(list, b.item)) shell::SetChecked(list, b.item, (word >> b.bit) & 1u);
}

// Builds a word from the listed ordinary items; every other bit is 0.
inline uint16_t BuildWord(const QListWidget* list, ItemBits bits) {
    uint32_t word = 0;
    for (const ItemBit& b : bits)
        if (ItemOn(list, b.item)) word |= 1u << b.bit;
    return static_cast<uint16_t>(word);
}

// The 16-column channel lists: item 15 - n stands for channel n (bit n).
inline void ShowChannelWord(QListWidget* list, uint16_t word) {
    for (int n = 0; n < 16; ++n)
        if (!IsBlankHeader(list, 15 - n)) shell::SetChecked(list, 15 - n, (word >> n) & 1u);
}
inline uint16_t BuildChannelWord(const QListWidget* list) {
    uint32_t word = 0;
    for (int n = 0; n < 16; ++n)
        if (ItemOn(list, 15 - n)) word |= 1u << n;
    return static_cast<uint16_t>(word);
}

// Lays a list out in one row of the given number of columns (wrapping into further rows).
inline void SetColumns(QListWidget* list, int columnWidth, int rowHeight) {
    list->setFlow(QListView::LeftToRight);
    list->setWrapping(true);
    list->setGridSize(QSize(columnWidth, rowHeight));
    list->setResizeMode(QListView::Adjust);
}

}  // namespace dialogs
