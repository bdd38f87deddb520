// Check list boxes of the small picker forms: a list of check boxes, one per item (items may have
// an empty text), read and set by index.
#pragma once

#include <QListWidget>
#include <QStringList>

namespace shell {

// Fills the list with one unchecked check box per text.
inline void FillCheckList(QListWidget* list, const QStringList& texts) {
    list->clear();
    for (const QString& text : texts) {
        auto* item = new QListWidgetItem(text, list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
}

// Check state of item i (false beyond the list).
inline bool IsChecked(const QListWidget* list, int i) {
    const QListWidgetItem* item = list ? list->item(i) : nullptr;
    return item && item->checkState() == Qt::Checked;
}

inline void SetChecked(QListWidget* list, int i, bool on) {
    if (QListWidgetItem* item = list ? list->item(i) : nullptr) item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

}  // namespace shell
