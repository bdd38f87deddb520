// One channel's panel of a module control window: the channel label and the five edits (set
// value, measured voltage, measured current, current item, status). The controls carry the
// channel's number plus one in their names (Panel1, ChLabel01, Vset1, Vmeas1, Imeas1, ITrip1,
// Status1), so tests and the windows find them by name.
//
// The panel tells its window what the operator did through the callbacks below; it never talks
// to a model itself.
#pragma once

#include <QColor>
#include <QFrame>
#include <QString>

#include <functional>
#include <vector>

class QGridLayout;
class QLabel;
class QLineEdit;

// How a panel stands: its edits in one row after the label (the default), or stacked one below
// the other under the label in the order V set, V meas, I meas, the current item, (the current
// trip,) status, (the nominal voltage and current, the ramp); and the object-name stems of the
// nominal edits.
struct PanelShape {
    bool stacked = false;
    QString vnomName = QStringLiteral("Vnom");
    QString inomName = QStringLiteral("Inom");
};

// The value columns of the channel panels, in the order of the nominal layout; the bounds after.
enum PanelColumn {
    VsetColumn,
    VmeasColumn,
    VnomColumn,
    CurrentColumn,  // the current item: current trip or set current
    ImeasColumn,
    TripColumn,     // a current trip beside the set current
    InomColumn,
    RampColumn,
    StatusColumn,
    VboundColumn,   // voltage bounds
    IboundColumn,   // current bounds
    kPanelColumns
};

class ChannelPanel : public QFrame {
    Q_OBJECT
public:
    // index: the channel number (0-based). currentName: object-name stem of the current edit
    // ("ITrip" in the 16-channel window).
    // withNominals: the panel also shows the channel's nominal voltage and current and its ramp
    // (VnomN, InomN, GradN), display only; the edits then stand in the order V set, V meas,
    // V nominal, the current item, I meas, (the current trip ItripN, withTrip), I nominal, ramp,
    // status.
    ChannelPanel(int index, const QString& currentName, QWidget* parent, bool withNominals = false,
                 bool withTrip = false, const PanelShape& shape = PanelShape());
    // A panel of the given columns in the given order (Vbound and Ibound for the bounds, the set
    // and status columns always among them). regulationMarks: the marks CV and CC (CVN, CCN)
    // after the status (stacked: at the bottom); secondLines: the nominal voltage and current have
    // a second line below them (VnomN_2, InomN_2), hidden until ShowSecondLine; in the stacked form
    // it covers the row below its nominal edit while shown, so the rows stay level with their
    // captions. stacked: the edits one below the other in the order of the columns.
    ChannelPanel(int index, const QString& currentName, const std::vector<PanelColumn>& columns, QWidget* parent,
                 bool regulationMarks = false, bool secondLines = false, bool stacked = false);

    int Index() const { return index_; }

    QLabel* ChLabel = nullptr;
    QLineEdit* Vset = nullptr;
    QLineEdit* Vmeas = nullptr;
    QLineEdit* Imeas = nullptr;
    QLineEdit* ITrip = nullptr;
    QLineEdit* Status = nullptr;
    QLineEdit* Vnom = nullptr;  // only with nominals
    QLineEdit* Inom = nullptr;
    QLineEdit* Grad = nullptr;
    QLineEdit* Trip = nullptr;  // only with the trip beside the current item
    QLineEdit* Vbound = nullptr;  // only in panels with the bounds
    QLineEdit* Ibound = nullptr;
    QLineEdit* CV = nullptr;      // regulation marks: constant voltage, constant current
    QLineEdit* CC = nullptr;
    QLineEdit* VnomLine2 = nullptr;  // second lines of the nominal values
    QLineEdit* InomLine2 = nullptr;

    // The label of the selected channel is black, all others gray.
    void SetLabelSelected(bool selected);
    // Value edits (Vset and the current item) enabled in edit mode only.
    void SetValueEditsEnabled(bool enabled);
    // Writes a value edit unless the operator has modified it and `keepModified` is set.
    static void ShowValue(QLineEdit* edit, const QString& text, bool keepModified);
    // Status text and background; the style is touched only when the colour changes.
    void ShowStatus(const QString& text, const QColor& background);
    QColor StatusBackground() const { return statusColour_; }
    // Background of one of the edits (from the colour settings).
    static void SetEditBackground(QLineEdit* edit, const QColor& colour);
    // A regulation mark: yellow while set, white while clear.
    static void SetMark(QLineEdit* mark, bool set);
    static bool MarkSet(const QLineEdit* mark);
    // The second line below a nominal edit (Vnom or Inom) shown or hidden; whether it is shown.
    void ShowSecondLine(QLineEdit* nominal, bool shown);
    bool SecondLineShown(const QLineEdit* nominal) const;
    QLineEdit* SecondLineOf(const QLineEdit* nominal) const;

    // ----- what the operator did -----
    std::function<void(int channel)> onSelect;                            // mouse-down, focus in
    // Enter in Vset or the current edit; the field's modified mark is cleared just before.
    std::function<void(int channel, const QString& text)> onVsetEnter;    // Enter in Vset
    std::function<void(int channel, const QString& text)> onCurrentEnter; // Enter in the current edit
    std::function<void(int channel)> onLabelClick;                        // click on the label
    std::function<void(int channel, const QPoint& global)> onContextMenu; // right mouse-down
    // The mouse moved over one of the edits with a button held.
    std::function<void(int channel, QLineEdit* edit, Qt::MouseButtons buttons)> onEditMouseMove;

    // Maximum length of a typed value (the length rule of the value edits).
    static constexpr int kMaxTyped = 10;
    // Height of a row of the stacked form (captions beside the panels take the same).
    static constexpr int kStackedRow = 22;
    static constexpr int kStackedSpacing = 2;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // Lays the label and `row` out in one row, the second lines below their nominal edits
    // (stacked: one below the other, the second lines laid over the row below), and lets the panel
    // see their mouse clicks.
    void Arrange(const std::vector<QWidget*>& row, bool stacked = false);
    // A stacked panel's second line over the row below its nominal edit.
    void PlaceSecondLine(QLineEdit* nominal);

    int index_;
    QColor statusColour_;
};
