// The table of the channel grid window (ChnStrGrid): twelve columns, row 0 the column titles and
// row r channel r - 1, every cell drawn by the window's own rules. The refresh tick writes the
// texts and the channel status and event words it read; painting takes everything from here and
// never asks the module.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QString>
#include <QStyledItemDelegate>
#include <QTableView>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class QKeyEvent;

namespace krlpgrid {

enum Column {
    ColLabel = 0,
    ColVset = 1,
    ColVmeas = 2,
    ColVbounds = 3,
    ColVnominal = 4,
    ColIset = 5,
    ColImeas = 6,
    ColIbounds = 7,
    ColInominal = 8,
    ColStatus = 9,
    ColCv = 10,
    ColCc = 11,
    kColumns = 12,
};

// Cells the operator may edit: set and bound values and the status (on/off) of channel rows.
bool Editable(int column, int row);

// How a cell is drawn.
struct CellLook {
    QColor brush;
    QColor font;
    bool operator==(const CellLook&) const = default;
};

}  // namespace krlpgrid

class TKrlpGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TKrlpGridModel(QObject* parent = nullptr);

    // Header row and one row per channel; texts of rows that stay are kept.
    void SetRowCount(int rows);
    int RowCount() const { return static_cast<int>(cells_.size()); }
    QString Cell(int column, int row) const;
    void SetCell(int column, int row, const QString& text);

    // What the refresh read of a channel row: its status word and its event status word.
    void SetRowWords(int row, uint16_t status, uint16_t events);
    uint16_t StatusWord(int row) const;
    uint16_t EventWord(int row) const;
    // The highlighted row (the selected channel + 1; none for a channel outside the grid).
    void SetSelectedRow(int row);
    int SelectedRow() const { return selectedRow_; }
    // The control mode of the channel refreshed last: colours the CV and CC cells of every row.
    void SetControlMode(const QString& text);
    // Whether channel events turn a channel label red.
    void SetLabelEvents(bool shown);
    // While held (a firmware update runs, the module's communication was aborted) nothing is drawn.
    void SetPaintHeld(bool held);
    bool PaintHeld() const { return paintHeld_; }

    krlpgrid::CellLook Look(int column, int row) const;

    // The text an editor left in a cell (also after keys other than Enter).
    std::function<void(int column, const QString& text, int row)> onEdited;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Row {
        std::array<QString, krlpgrid::kColumns> text;
        uint16_t status = 0;
        uint16_t events = 0;
    };
    void Repaint();
    std::vector<Row> cells_;
    int selectedRow_ = 1;
    QString controlMode_;
    bool labelEvents_ = true;
    bool paintHeld_ = false;
};

// Draws every cell from the model and hands the keys of an open cell editor to the window first.
class TKrlpGridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TKrlpGridDelegate(QObject* parent = nullptr);

    // True when the window took the key and the editor must not see it.
    std::function<bool(QKeyEvent*)> onEditorKey;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    bool eventFilter(QObject* editor, QEvent* event) override;
};

// The view: no own selection colours, no jump to a cell by typing its first letters.
class TKrlpGridView : public QTableView {
    Q_OBJECT
public:
    explicit TKrlpGridView(QWidget* parent = nullptr);
    void keyboardSearch(const QString&) override {}
    // The cell editor while one is open.
    QWidget* OpenEditor() const;
    // Closes an open cell editor; its text is dropped.
    void CloseEditor();
};
