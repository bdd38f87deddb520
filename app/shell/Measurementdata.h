// Form TMeasDataLog (form object MeasDataLog): created once at program start, shown and hidden until
// exit. The number of scans of the main window's measurement-data logger; the edit keeps its text
// between uses and is read when a run starts.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TMeasDataLog : public QDialog {
    Q_OBJECT
public:
    explicit TMeasDataLog(QWidget* parent = nullptr);

    // OK: closes the dialog once the number of scans is one the logger takes; otherwise the
    // operator is told the range and the dialog stays open.
    void OKClick();

    QLabel* Label1 = nullptr;       // "Scans"
    QLineEdit* ScanCnt = nullptr;   // number of scans, -1 without end
    QPushButton* OK = nullptr;
};

extern TMeasDataLog* MeasDataLog;
