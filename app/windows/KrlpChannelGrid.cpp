/*
 * Keeps the texts and status words of a channel table and paints its cells from them. Writers call
 * the model's setters, which signal a change only when a value differs; the view then repaints,
 * and the delegate asks Look for the colours and Cell for the text. An edit runs the other way:
 * the delegate's line edit commits to setData, which stores the text and calls onEdited. Editor
 * keys are offered to onEditorKey before normal handling.
 */
#include "windows/KrlpChannelGrid.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

namespace krlpgrid {

// Both flags and setData ask this, so a cell that cannot be opened cannot be written through an
// editor either. SetCell does not ask it, as the refresh must reach the other columns too.
bool Editable(int column, int row) {
    return row >= 1 && (column == ColVset || column == ColVbounds || column == ColIset ||
                        column == ColIbounds || column == ColStatus);
}

}  // namespace krlpgrid

using namespace krlpgrid;

namespace {

const QColor kTitle(224, 224, 224);
const QColor kSilver(192, 192, 192);
const QColor kAqua(0, 255, 255);
const QColor kYellow(255, 255, 0);
const QColor kLime(0, 255, 0);
const QColor kRed(255, 0, 0);
const QColor kWhite(255, 255, 255);
const QColor kBlack(0, 0, 0);

// Bit 3 (0x0008) of the channel status word; while it is clear, Look paints the status cell yellow
// whatever its text says.
constexpr uint16_t kStatusOn = 1u << 3;
// VLIM, CLIM, TRIP, EINH, VBNDs and CBNDs events.
constexpr uint16_t kLabelEvents = 0xFC00;

bool OneOf(const QString& text, std::initializer_list<const char*> list) {
    for (const char* s : list)
        if (text == QLatin1String(s)) return true;
    return false;
}

}  // namespace

// ----- model --------------------------------------------------------------------------------------

TKrlpGridModel::TKrlpGridModel(QObject* parent) : QAbstractTableModel(parent) { SetRowCount(2); }

void TKrlpGridModel::SetRowCount(int rows) {
    // The title row always stays, so the count never falls below 1.
    rows = std::max(rows, 1);
    const int now = RowCount();
    if (rows == now) return;
    if (rows > now) {
        // Qt wants the first and last row concerned, announced before the storage changes: growing
        // from 2 to 9 rows inserts 2 to 8, shrinking from 9 to 5 removes 5 to 8. Resizing outside
        // the begin and end calls would leave the view with stale indexes.
        beginInsertRows(QModelIndex(), now, rows - 1);
        cells_.resize(static_cast<size_t>(rows));
        endInsertRows();
    } else {
        beginRemoveRows(QModelIndex(), rows, now - 1);
        cells_.resize(static_cast<size_t>(rows));
        endRemoveRows();
    }
}

QString TKrlpGridModel::Cell(int column, int row) const {
    if (row < 0 || row >= RowCount() || column < 0 || column >= kColumns) return QString();
    return cells_[static_cast<size_t>(row)].text[static_cast<size_t>(column)];
}

void TKrlpGridModel::SetCell(int column, int row, const QString& text) {
    if (row < 0 || row >= RowCount() || column < 0 || column >= kColumns) return;
    QString& cell = cells_[static_cast<size_t>(row)].text[static_cast<size_t>(column)];
    // The refresh writes the same text again and again; stopping here spares a repaint for each
    // unchanged cell.
    if (cell == text) return;
    cell = text;
    const QModelIndex i = index(row, column);
    emit dataChanged(i, i, {Qt::DisplayRole});
}

void TKrlpGridModel::SetRowWords(int row, uint16_t status, uint16_t events) {
    // Row 0 holds the titles and has no words.
    if (row < 1 || row >= RowCount()) return;
    Row& r = cells_[static_cast<size_t>(row)];
    if (r.status == status && r.events == events) return;
    r.status = status;
    r.events = events;
    // The whole row is announced because the words colour two distant cells: events the label,
    // status the status column.
    emit dataChanged(index(row, 0), index(row, kColumns - 1), {Qt::BackgroundRole});
}

uint16_t TKrlpGridModel::StatusWord(int row) const {
    // A row without words reads as 0, which means not on and no events.
    return row >= 1 && row < RowCount() ? cells_[static_cast<size_t>(row)].status : 0;
}

uint16_t TKrlpGridModel::EventWord(int row) const {
    return row >= 1 && row < RowCount() ? cells_[static_cast<size_t>(row)].events : 0;
}

void TKrlpGridModel::SetSelectedRow(int row) {
    if (row == selectedRow_) return;
    // Any number is accepted: a row outside the grid, or 0, matches no channel row in Look and so
    // highlights none.
    selectedRow_ = row;
    Repaint();
}

void TKrlpGridModel::SetControlMode(const QString& text) {
    if (text == controlMode_) return;
    controlMode_ = text;
    // With the title row alone there is no channel row to announce, and index(1, ...) would be
    // invalid.
    if (RowCount() > 1)
        emit dataChanged(index(1, ColCv), index(RowCount() - 1, ColCc), {Qt::BackgroundRole});
}

void TKrlpGridModel::SetLabelEvents(bool shown) {
    if (shown == labelEvents_) return;
    labelEvents_ = shown;
    Repaint();
}

void TKrlpGridModel::SetPaintHeld(bool held) {
    if (held == paintHeld_) return;
    paintHeld_ = held;
    // Needed in both directions: cells skipped while held are drawn only when a new paint is asked
    // for on release.
    Repaint();
}

void TKrlpGridModel::Repaint() {
    if (RowCount() > 0) emit dataChanged(index(0, 0), index(RowCount() - 1, kColumns - 1), {Qt::BackgroundRole});
}

CellLook TKrlpGridModel::Look(int column, int row) const {
    const bool selected = row >= 1 && row == selectedRow_;
    CellLook look{kWhite, kBlack};
    // Tested before the title row, so the label column keeps its own rule down its whole length,
    // including the grey corner cell.
    if (column == ColLabel) {
        look.brush = selected ? kSilver : kTitle;
        // Only bits 10 to 15 count: an event word of 0x0400 turns the label red, 0x03FF leaves it
        // black.
        if (row >= 1 && labelEvents_ && (EventWord(row) & kLabelEvents)) look.font = kRed;
        return look;
    }
    if (row == 0) {
        look.brush = kTitle;
        return look;
    }
    if (column <= ColInominal) {
        look.brush = selected ? kAqua : kWhite;
    } else if (column == ColStatus) {
        const QString text = Cell(column, row);
        // Off wins over the texts below: "Trip" with the on bit clear is yellow, and red only with
        // the bit set. A text in none of the lists stays white.
        if (text == QLatin1String("Off") || !(StatusWord(row) & kStatusOn)) look.brush = kYellow;
        else if (OneOf(text, {"On", "Ramp", "Voltage ctrl", "Current ctrl"})) look.brush = kLime;
        else if (OneOf(text, {"CLimit error", "VLimit error", "Trip"})) look.brush = kRed;
    } else if (column == ColCv) {
        if (controlMode_ == QLatin1String("Voltage ctrl")) look.brush = kYellow;
    } else if (column == ColCc) {
        if (controlMode_ == QLatin1String("Current ctrl")) look.brush = kYellow;
    }
    return look;
}

// A table has no child rows, so Qt expects 0 for any valid parent.
int TKrlpGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : RowCount(); }

int TKrlpGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant TKrlpGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    // Colours are not offered as a role; the delegate fetches them from Look, so another delegate
    // on this model would paint without them.
    if (role == Qt::DisplayRole || role == Qt::EditRole) return Cell(index.column(), index.row());
    return {};
}

bool TKrlpGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole || !Editable(index.column(), index.row())) return false;
    const QString text = value.toString();
    SetCell(index.column(), index.row(), text);
    // Called even when the text is unchanged, after the cell already holds it; the typed text
    // stays visible until the next SetCell for that cell.
    if (onEdited) onEdited(index.column(), text, index.row());
    return true;
}

Qt::ItemFlags TKrlpGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (Editable(index.column(), index.row())) f |= Qt::ItemIsEditable;
    return f;
}

// ----- delegate -----------------------------------------------------------------------------------

TKrlpGridDelegate::TKrlpGridDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

void TKrlpGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const TKrlpGridModel*>(index.model());
    // Also draws nothing when the view shows another model, such as a proxy, because the cast then
    // gives null.
    if (!model || model->PaintHeld()) return;
    const CellLook look = model->Look(index.column(), index.row());
    // The painter is shared by the cells of the view, so font and pen must be restored for the
    // next one.
    painter->save();
    painter->fillRect(option.rect, look.brush);
    QFont font = option.font;
    font.setPointSize(10);
    painter->setFont(font);
    painter->setPen(look.font);
    // Odd columns centred, even columns to the right.
    const Qt::Alignment align =
        Qt::AlignVCenter | ((index.column() % 2) ? Qt::AlignHCenter : Qt::AlignRight);
    painter->drawText(option.rect.adjusted(2, 0, -2, 0), static_cast<int>(align) | Qt::TextSingleLine,
                      model->Cell(index.column(), index.row()));
    painter->restore();
}

QWidget* TKrlpGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const {
    // The base delegate fills this editor from the EditRole text and hands its text back to
    // setData on commit.
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QStringLiteral("ChnStrGridEditor"));
    edit->setFrame(false);
    return edit;
}

bool TKrlpGridDelegate::eventFilter(QObject* editor, QEvent* event) {
    // Releases are offered as well as presses, so a window that acts on one of them can swallow
    // both. Keys it declines keep the base handling, such as Enter to commit and Escape to cancel.
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && onEditorKey &&
        onEditorKey(static_cast<QKeyEvent*>(event)))
        return true;
    return QStyledItemDelegate::eventFilter(editor, event);
}

// ----- view ---------------------------------------------------------------------------------------

TKrlpGridView::TKrlpGridView(QWidget* parent) : QTableView(parent) {
    horizontalHeader()->hide();
    verticalHeader()->hide();
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // Neither a double click nor a key opens an editor by itself; it takes a call to edit().
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Tab moves the focus out of the table instead of to the next cell.
    setTabKeyNavigation(false);
    verticalHeader()->setMinimumSectionSize(16);
    verticalHeader()->setDefaultSectionSize(20);
}

QWidget* TKrlpGridView::OpenEditor() const {
    if (state() != QAbstractItemView::EditingState) return nullptr;
    // An editor that was just closed stays a child until it is deleted: the current cell's counts.
    return indexWidget(currentIndex());
}

void TKrlpGridView::CloseEditor() {
    // Closing does not commit, so setData and onEdited do not run and the cell keeps its earlier
    // text.
    if (QWidget* editor = OpenEditor()) closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
}
