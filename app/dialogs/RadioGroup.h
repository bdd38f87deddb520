// A captioned group of radio items of which at most one is chosen, read and set by index; -1 is
// "no item chosen" (after a group of another type was read, for example).
#pragma once

#include <QGroupBox>
#include <QStringList>

class QButtonGroup;
class QRadioButton;

class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    RadioGroup(const QString& caption, const QStringList& items, QWidget* parent = nullptr);

    int Count() const;
    // The chosen item, -1 when none is.
    int ItemIndex() const;
    // Chooses an item; -1 or an index beyond the items leaves none chosen.
    void SetItemIndex(int index);
    QRadioButton* Item(int index) const;

private:
    QButtonGroup* buttons_;
};
