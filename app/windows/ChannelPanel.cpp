#include "windows/ChannelPanel.h"

#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace {

QLineEdit* MakeEdit(QWidget* parent, const QString& name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setEnabled(false);
    e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    e->setMinimumWidth(70);
    // Values stay readable while an edit is disabled (hotkey mode, display fields).
    QPalette p = e->palette();
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(Qt::black));
    e->setPalette(p);
    return e;
}

}  // namespace

ChannelPanel::ChannelPanel(int index, const QString& currentName, QWidget* parent, bool withNominals, bool withTrip,
                           const PanelShape& shape)
    : QFrame(parent), index_(index), statusColour_(Qt::white) {
    const int n = index + 1;
    setObjectName(QStringLiteral("Panel%1").arg(n));
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Raised);

    ChLabel = new QLabel(QStringLiteral("Channel %1").arg(index), this);
    ChLabel->setObjectName(QStringLiteral("ChLabel%1").arg(n, 2, 10, QLatin1Char('0')));
    ChLabel->setMinimumWidth(80);
    Vset = MakeEdit(this, QStringLiteral("Vset%1").arg(n));
    Vmeas = MakeEdit(this, QStringLiteral("Vmeas%1").arg(n));
    Imeas = MakeEdit(this, QStringLiteral("Imeas%1").arg(n));
    ITrip = MakeEdit(this, QStringLiteral("%1%2").arg(currentName).arg(n));
    Status = MakeEdit(this, QStringLiteral("Status%1").arg(n));
    Status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Status->setMinimumWidth(110);
    SetEditBackground(Status, Qt::white);

    if (withNominals) {
        Vnom = MakeEdit(this, QStringLiteral("%1%2").arg(shape.vnomName).arg(n));
        if (withTrip) Trip = MakeEdit(this, QStringLiteral("Itrip%1").arg(n));
        Inom = MakeEdit(this, QStringLiteral("%1%2").arg(shape.inomName).arg(n));
        Grad = MakeEdit(this, QStringLiteral("Grad%1").arg(n));
    }
    if (shape.stacked) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(4, 2, 4, 2);
        column->setSpacing(kStackedSpacing);
        ChLabel->setFixedHeight(kStackedRow);
        column->addWidget(ChLabel);
        for (QLineEdit* e : {Vset, Vmeas, Imeas, ITrip, Trip, Status, Vnom, Inom, Grad}) {
            if (!e) continue;
            e->setFixedHeight(kStackedRow);
            column->addWidget(e);
        }
    } else {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(4, 1, 4, 1);
        row->setSpacing(4);
        row->addWidget(ChLabel);
        if (withNominals) {
            for (QLineEdit* e : {Vset, Vmeas, Vnom, ITrip, Imeas, Trip, Inom, Grad, Status})
                if (e) row->addWidget(e);
        } else {
            for (QLineEdit* e : {Vset, Vmeas, Imeas, ITrip, Status}) row->addWidget(e);
        }
    }

    for (QWidget* w : {static_cast<QWidget*>(ChLabel), static_cast<QWidget*>(Vset), static_cast<QWidget*>(ITrip),
                       static_cast<QWidget*>(Vmeas), static_cast<QWidget*>(Imeas), static_cast<QWidget*>(Status)})
        w->installEventFilter(this);
    SetLabelSelected(false);
}

void ChannelPanel::SetLabelSelected(bool selected) {
    QPalette p = ChLabel->palette();
    p.setColor(QPalette::WindowText, selected ? QColor(Qt::black) : QColor(Qt::gray));
    ChLabel->setPalette(p);
}

void ChannelPanel::SetValueEditsEnabled(bool enabled) {
    Vset->setEnabled(enabled);
    ITrip->setEnabled(enabled);
}

void ChannelPanel::ShowValue(QLineEdit* edit, const QString& text, bool keepModified) {
    if (keepModified && edit->isModified()) return;
    if (edit->text() != text) edit->setText(text);
}

void ChannelPanel::ShowStatus(const QString& text, const QColor& background) {
    if (Status->text() != text) Status->setText(text);
    if (background != statusColour_) SetEditBackground(Status, background);
    statusColour_ = background;
}

void ChannelPanel::SetEditBackground(QLineEdit* edit, const QColor& colour) {
    QPalette p = edit->palette();
    p.setColor(QPalette::Base, colour);
    p.setColor(QPalette::Disabled, QPalette::Base, colour);
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(Qt::black));
    edit->setPalette(p);
}

void ChannelPanel::mousePressEvent(QMouseEvent* event) {
    if (onSelect) onSelect(index_);
    if (event->button() == Qt::RightButton && onContextMenu) onContextMenu(index_, event->globalPosition().toPoint());
    QFrame::mousePressEvent(event);
}

bool ChannelPanel::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (watched == ChLabel) {
            if (me->button() == Qt::LeftButton && onLabelClick) onLabelClick(index_);
            else if (me->button() == Qt::RightButton) {
                if (onSelect) onSelect(index_);
                if (onContextMenu) onContextMenu(index_, me->globalPosition().toPoint());
            }
            return me->button() == Qt::RightButton;
        }
        if (onSelect && (watched == Vset || watched == ITrip || me->button() == Qt::RightButton)) onSelect(index_);
        if (me->button() == Qt::RightButton && onContextMenu) {
            onContextMenu(index_, me->globalPosition().toPoint());
            return true;
        }
        break;
    }
    case QEvent::FocusIn:
        if ((watched == Vset || watched == ITrip) && onSelect) onSelect(index_);
        break;
    case QEvent::KeyPress: {
        auto* ke = static_cast<QKeyEvent*>(event);
        auto* edit = qobject_cast<QLineEdit*>(watched);
        if (!edit || (edit != Vset && edit != ITrip)) break;
        if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) {
            const QString text = edit->text();
            if (edit == Vset && onVsetEnter) onVsetEnter(index_, text);
            if (edit == ITrip && onCurrentEnter) onCurrentEnter(index_, text);
            edit->setModified(false);
            return true;
        }
        // Length rule: a full edit takes no further printable characters.
        const QString t = ke->text();
        if (edit->text().size() >= kMaxTyped && !t.isEmpty() && t.at(0).unicode() >= 44 && t.at(0).unicode() < 128 &&
            !edit->hasSelectedText())
            return true;
        break;
    }
    default:
        break;
    }
    return QFrame::eventFilter(watched, event);
}
