/*
 * Builds the row or column of fields for one channel and turns mouse and key events on them into
 * callbacks that carry the channel index. Both constructors make the common fields, add the
 * optional ones and end in Arrange, which lays them out and installs the event filter. Optional
 * fields that were not asked for stay null, and the code that walks the fields skips them. The
 * panel sends nothing itself: the owner sets the callbacks and pushes values in through ShowValue,
 * ShowStatus and SetMark.
 */
#include "windows/ChannelPanel.h"

#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <utility>

namespace {

// Each edit starts disabled; SetValueEditsEnabled later opens only Vset and ITrip for typing.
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

// The label and the edits every panel has.
void MakeCommon(ChannelPanel* p, int index, const QString& currentName) {
    // Captions count from 0 but object names from 1: index 0 gives "Channel 0" with "Panel1",
    // "ChLabel01" and "Vset1", index 9 gives "Channel 9" with "Panel10" and "ChLabel10".
    const int n = index + 1;
    p->setObjectName(QStringLiteral("Panel%1").arg(n));
    p->setFrameShape(QFrame::StyledPanel);
    p->setFrameShadow(QFrame::Raised);
    p->ChLabel = new QLabel(QStringLiteral("Channel %1").arg(index), p);
    p->ChLabel->setObjectName(QStringLiteral("ChLabel%1").arg(n, 2, 10, QLatin1Char('0')));
    p->ChLabel->setMinimumWidth(80);
    p->Vset = MakeEdit(p, QStringLiteral("Vset%1").arg(n));
    p->Vmeas = MakeEdit(p, QStringLiteral("Vmeas%1").arg(n));
    p->Imeas = MakeEdit(p, QStringLiteral("Imeas%1").arg(n));
    // The number in this object name follows a prefix chosen by the owner, while the member is
    // ITrip in every panel.
    p->ITrip = MakeEdit(p, QStringLiteral("%1%2").arg(currentName).arg(n));
    p->Status = MakeEdit(p, QStringLiteral("Status%1").arg(n));
    p->Status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    p->Status->setMinimumWidth(110);
    // White is also the starting value of statusColour_ in both constructors; the two must agree,
    // as ShowStatus repaints only on a difference.
    ChannelPanel::SetEditBackground(p->Status, Qt::white);
}

}  // namespace

ChannelPanel::ChannelPanel(int index, const QString& currentName, QWidget* parent, bool withNominals, bool withTrip,
                           const PanelShape& shape)
    : QFrame(parent), index_(index), statusColour_(Qt::white) {
    MakeCommon(this, index, currentName);
    const int n = index + 1;
    // `withTrip` has an effect only together with `withNominals`. Without nominals Vnom, Trip,
    // Inom and Grad all stay null.
    if (withNominals) {
        Vnom = MakeEdit(this, QStringLiteral("%1%2").arg(shape.vnomName).arg(n));
        if (withTrip) Trip = MakeEdit(this, QStringLiteral("Itrip%1").arg(n));
        Inom = MakeEdit(this, QStringLiteral("%1%2").arg(shape.inomName).arg(n));
        Grad = MakeEdit(this, QStringLiteral("Grad%1").arg(n));
    }
    // The lists may hold null pointers, such as Trip when it was not made, because Arrange leaves
    // those out.
    if (shape.stacked)
        Arrange({Vset, Vmeas, Imeas, ITrip, Trip, Status, Vnom, Inom, Grad}, true);
    else if (withNominals)
        Arrange({Vset, Vmeas, Vnom, ITrip, Imeas, Trip, Inom, Grad, Status});
    else
        Arrange({Vset, Vmeas, Imeas, ITrip, Status});
}

ChannelPanel::ChannelPanel(int index, const QString& currentName, const std::vector<PanelColumn>& columns,
                           QWidget* parent, bool regulationMarks, bool secondLines, bool stacked)
    : QFrame(parent), index_(index), statusColour_(Qt::white) {
    MakeCommon(this, index, currentName);
    const int n = index + 1;
    std::vector<QWidget*> row;
    // The order of `columns` is the order on screen. The common edits exist already and are only
    // placed; for the others `edit` points at the member that receives the new field. A column
    // listed twice would make a second edit and lose the pointer to the first.
    for (PanelColumn c : columns) {
        QLineEdit** edit = nullptr;
        QString name;
        switch (c) {
        case VsetColumn: row.push_back(Vset); continue;
        case VmeasColumn: row.push_back(Vmeas); continue;
        case CurrentColumn: row.push_back(ITrip); continue;
        case ImeasColumn: row.push_back(Imeas); continue;
        case StatusColumn: row.push_back(Status); continue;
        case VnomColumn: edit = &Vnom; name = QStringLiteral("Vnom"); break;
        case TripColumn: edit = &Trip; name = QStringLiteral("Itrip"); break;
        case InomColumn: edit = &Inom; name = QStringLiteral("Inom"); break;
        case RampColumn: edit = &Grad; name = QStringLiteral("Grad"); break;
        case VboundColumn: edit = &Vbound; name = QStringLiteral("Vbound"); break;
        case IboundColumn: edit = &Ibound; name = QStringLiteral("Ibound"); break;
        // Stands for no field; it has to be skipped, since `edit` is still null here and is
        // dereferenced below.
        case kPanelColumns: continue;
        }
        *edit = MakeEdit(this, name + QString::number(n));
        row.push_back(*edit);
    }
    // Needs the nominal edits from the loop above, and must come before Arrange, which places,
    // hides and watches the second lines.
    if (secondLines) {
        if (Vnom) VnomLine2 = MakeEdit(this, QStringLiteral("Vnom%1_2").arg(n));
        if (Inom) InomLine2 = MakeEdit(this, QStringLiteral("Inom%1_2").arg(n));
    }
    if (regulationMarks) {
        auto* marks = new QWidget(this);
        auto* ml = new QHBoxLayout(marks);
        ml->setContentsMargins(0, 0, 0, 0);
        ml->setSpacing(2);
        // Each pair holds the address of a member, so the loop fills CV and CC themselves.
        for (auto [mark, caption] : {std::pair<QLineEdit**, const char*>{&CV, "CV"}, {&CC, "CC"}}) {
            ml->addWidget(new QLabel(QString::fromLatin1(caption), marks));
            *mark = MakeEdit(marks, QString::fromLatin1(caption) + QString::number(n));
            (*mark)->setFixedSize(12, 12);
            (*mark)->setMinimumWidth(12);
            SetMark(*mark, false);
            ml->addWidget(*mark);
        }
        ml->addStretch();
        row.push_back(marks);
    }
    Arrange(row, stacked);
}

// Runs once per panel, as the last step of construction, because it creates the panel's layout and
// watches only the fields that exist by then.
void ChannelPanel::Arrange(const std::vector<QWidget*>& row, bool stacked) {
    if (stacked) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(4, 2, 4, 2);
        column->setSpacing(kStackedSpacing);
        ChLabel->setFixedHeight(kStackedRow);
        column->addWidget(ChLabel);
        for (QWidget* w : row) {
            if (!w) continue;
            w->setFixedHeight(kStackedRow);
            column->addWidget(w);
        }
        // The second lines stay out of the column; they follow their nominal edits.
        for (QLineEdit* second : {VnomLine2, InomLine2})
            if (second) second->setFixedHeight(kStackedRow);
    } else {
        auto* grid = new QGridLayout(this);
        grid->setContentsMargins(4, 1, 4, 1);
        grid->setHorizontalSpacing(4);
        grid->setVerticalSpacing(1);
        grid->addWidget(ChLabel, 0, 0);
        // Column 0 holds the label. The number grows only for fields that exist, so a missing one
        // leaves no gap.
        int column = 1;
        for (QWidget* w : row) {
            if (!w) continue;
            grid->addWidget(w, 0, column);
            // A second line goes into grid row 1, directly below its nominal edit.
            if (w == Vnom && VnomLine2) grid->addWidget(VnomLine2, 1, column);
            if (w == Inom && InomLine2) grid->addWidget(InomLine2, 1, column);
            ++column;
        }
    }
    // Hidden explicitly in both arrangements; ShowSecondLine brings them up, and SecondLineShown
    // relies on this flag.
    for (QLineEdit* second : {VnomLine2, InomLine2})
        if (second) second->hide();
    // Presses and keys on a child go to that child first, so the panel has to watch each one to
    // learn of them.
    ChLabel->installEventFilter(this);
    for (QLineEdit* e : {Vset, Vmeas, Imeas, ITrip, Status, Vnom, Inom, Grad, Trip, Vbound, Ibound, VnomLine2, InomLine2})
        if (e) e->installEventFilter(this);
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

// The modified flag is set when the operator types, and with `keepModified` a refresh does not
// overwrite an unfinished entry. Equal text is not set again, because setText would move the
// cursor and drop a selection.
void ChannelPanel::ShowValue(QLineEdit* edit, const QString& text, bool keepModified) {
    if (keepModified && edit->isModified()) return;
    if (edit->text() != text) edit->setText(text);
}

// Meant to be called on every refresh: the palette is touched only when the colour differs from
// the last one stored. The background of Status must therefore be changed through here, or the
// stored colour no longer matches.
void ChannelPanel::ShowStatus(const QString& text, const QColor& background) {
    if (Status->text() != text) Status->setText(text);
    if (background != statusColour_) SetEditBackground(Status, background);
    statusColour_ = background;
}

// The disabled group gets the colour too, since most fields are never enabled.
void ChannelPanel::SetEditBackground(QLineEdit* edit, const QColor& colour) {
    QPalette p = edit->palette();
    p.setColor(QPalette::Base, colour);
    p.setColor(QPalette::Disabled, QPalette::Base, colour);
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(Qt::black));
    edit->setPalette(p);
}

void ChannelPanel::SetMark(QLineEdit* mark, bool set) {
    // The state lives in a property of the edit and the colour follows it. An edit without the
    // property counts as not set, and a null mark is accepted, for panels built without marks.
    if (!mark || MarkSet(mark) == set) return;
    mark->setProperty("markSet", set);
    SetEditBackground(mark, set ? QColor(Qt::yellow) : QColor(Qt::white));
}

bool ChannelPanel::MarkSet(const QLineEdit* mark) { return mark && mark->property("markSet").toBool(); }

// Returns null for any edit other than the two nominals and when no second lines were made, so
// callers need just one test.
QLineEdit* ChannelPanel::SecondLineOf(const QLineEdit* nominal) const {
    if (nominal && nominal == Vnom) return VnomLine2;
    if (nominal && nominal == Inom) return InomLine2;
    return nullptr;
}

void ChannelPanel::ShowSecondLine(QLineEdit* nominal, bool shown) {
    QLineEdit* second = SecondLineOf(nominal);
    if (!second) return;
    second->setVisible(shown);
    // Placed on each showing, as the layout may have moved the nominal edit in the meantime.
    if (shown) PlaceSecondLine(nominal);
}

void ChannelPanel::PlaceSecondLine(QLineEdit* nominal) {
    QLineEdit* second = SecondLineOf(nominal);
    if (!second || !layout() || layout()->indexOf(second) >= 0) return;  // in the grid: placed by it
    // Both edits are children of the panel, so their coordinates compare directly. A nominal at y
    // 60 and 20 high puts the second line at 80 plus kStackedSpacing. It lies over the next field
    // of the column, hence the raise.
    second->setGeometry(nominal->geometry().translated(0, nominal->height() + kStackedSpacing));
    second->raise();
}

bool ChannelPanel::SecondLineShown(const QLineEdit* nominal) const {
    const QLineEdit* second = SecondLineOf(nominal);
    // isHidden tells whether this edit was hidden itself; isVisible would also be false while the
    // window around it is not shown.
    return second && !second->isHidden();
}

void ChannelPanel::mousePressEvent(QMouseEvent* event) {
    // Selection comes before the menu, so the menu opens with its channel already selected.
    if (onSelect) onSelect(index_);
    if (event->button() == Qt::RightButton && onContextMenu) onContextMenu(index_, event->globalPosition().toPoint());
    QFrame::mousePressEvent(event);
}

bool ChannelPanel::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(event);
        // A left press is passed on: the label ignores it and it reaches mousePressEvent of the
        // panel, which selects the channel after onLabelClick. A right press is dealt with here
        // and swallowed, or the panel would open the menu a second time.
        if (watched == ChLabel) {
            if (me->button() == Qt::LeftButton && onLabelClick) onLabelClick(index_);
            else if (me->button() == Qt::RightButton) {
                if (onSelect) onSelect(index_);
                if (onContextMenu) onContextMenu(index_, me->globalPosition().toPoint());
            }
            return me->button() == Qt::RightButton;
        }
        // On the two value edits any button selects the channel; on the others this filter selects
        // for the right button only.
        if (onSelect && (watched == Vset || watched == ITrip || me->button() == Qt::RightButton)) onSelect(index_);
        if (me->button() == Qt::RightButton && onContextMenu) {
            onContextMenu(index_, me->globalPosition().toPoint());
            return true;
        }
        break;
    }
    case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(event);
        auto* edit = qobject_cast<QLineEdit*>(watched);
        // Uses the buttons held down, because a move event has no single button of its own.
        if (edit && onEditMouseMove && (me->buttons() & (Qt::LeftButton | Qt::MiddleButton)))
            onEditMouseMove(index_, edit, me->buttons());
        break;
    }
    case QEvent::FocusIn:
        // Reaching a value edit with the Tab key selects its channel just as a click does.
        if ((watched == Vset || watched == ITrip) && onSelect) onSelect(index_);
        break;
    case QEvent::KeyPress: {
        auto* ke = static_cast<QKeyEvent*>(event);
        auto* edit = qobject_cast<QLineEdit*>(watched);
        if (!edit || (edit != Vset && edit != ITrip)) break;
        if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) {
            // Copied before the callbacks, which may put another text into the edit.
            const QString text = edit->text();
            // Cleared first: a window whose entry sent nothing marks the field as typed in again.
            edit->setModified(false);
            if (edit == Vset && onVsetEnter) onVsetEnter(index_, text);
            if (edit == ITrip && onCurrentEnter) onCurrentEnter(index_, text);
            return true;
        }
        // Length rule: a full edit takes no further printable characters.
        const QString t = ke->text();
        // Comma (44), point (46) and the digits (48 to 57) are in the range and are refused at
        // kMaxTyped characters; Backspace (8) is below it, so a full edit can be shortened. With a
        // selection typing replaces text, and is let through.
        if (edit->text().size() >= kMaxTyped && !t.isEmpty() && t.at(0).unicode() >= 44 && t.at(0).unicode() < 128 &&
            !edit->hasSelectedText())
            return true;
        break;
    }
    case QEvent::Move:
    case QEvent::Resize:
        // Keeps a second line that lies outside the layout below its nominal edit whenever the
        // layout moves or resizes that edit.
        if (watched == Vnom || watched == Inom) PlaceSecondLine(static_cast<QLineEdit*>(watched));
        break;
    default:
        break;
    }
    return QFrame::eventFilter(watched, event);
}
