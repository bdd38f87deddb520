// What the operator sees of a shown dialog: every visible control inside the dialog and clear of
// its neighbours, every label and list item wide and high enough for its whole text.
#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

namespace layout {

// A widget's rectangle in the coordinates of the window.
inline QRect At(const QWidget* w, const QWidget* window) { return QRect(w->mapTo(window, QPoint(0, 0)), w->size()); }

inline std::string Name(const QWidget* w) {
    const QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
    return name.toStdString();
}

// Every item of the list inside the list's visible area, none over another, each as large as its
// text and check box need.
inline void ExpectItemsFullyShown(const QListWidget* list) {
    SCOPED_TRACE(Name(list));
    const QRect area = list->viewport()->rect();
    std::vector<QRect> seen;
    for (int i = 0; i < list->count(); ++i) {
        const QListWidgetItem* item = list->item(i);
        SCOPED_TRACE(item->text().toStdString());
        const QRect r = list->visualItemRect(item);
        EXPECT_TRUE(area.contains(r)) << "item at " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height()
                                      << " outside " << area.width() << "x" << area.height();
        const QSize need = list->sizeHintForIndex(list->indexFromItem(item));
        EXPECT_GE(r.width(), need.width());
        EXPECT_GE(r.height(), need.height());
        for (const QRect& other : seen) EXPECT_FALSE(r.intersects(other));
        seen.push_back(r);
    }
}

// The visible controls of the window (labels, edits, lists, buttons): each inside the window, as
// large as its text needs, and clear of every other.
inline void ExpectControlsClearAndWhole(const QWidget* window) {
    std::vector<const QWidget*> shown;
    for (const QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible()) continue;
        if (!qobject_cast<const QLabel*>(w) && !qobject_cast<const QLineEdit*>(w) &&
            !qobject_cast<const QListWidget*>(w) && !qobject_cast<const QAbstractButton*>(w))
            continue;
        if (qobject_cast<const QAbstractButton*>(w) && qobject_cast<const QListWidget*>(w->parentWidget()))
            continue;
        SCOPED_TRACE(Name(w));
        const QRect r = At(w, window);
        EXPECT_TRUE(window->rect().contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height()
                                                << " outside " << window->width() << "x" << window->height();
        if (auto* label = qobject_cast<const QLabel*>(w)) {
            EXPECT_GE(label->width(), label->minimumSizeHint().width()) << label->text().toStdString();
        }
        if (auto* list = qobject_cast<const QListWidget*>(w)) ExpectItemsFullyShown(list);
        for (const QWidget* other : shown) EXPECT_FALSE(r.intersects(At(other, window))) << "over " << Name(other);
        shown.push_back(w);
    }
}

}  // namespace layout
