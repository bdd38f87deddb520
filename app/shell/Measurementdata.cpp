/*
 * Shows a one-field dialog and lets it be accepted only while the typed text parses as a scan
 * count. The parsed number is dropped again here: the check guards the closing, and the text in
 * the edit stays the one place where the count is held. Code that starts a run therefore has to
 * parse that text itself.
 */
#include "shell/Measurementdata.h"

#include "shell/MeasDataLogger.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TMeasDataLog* MeasDataLog = nullptr;

TMeasDataLog::TMeasDataLog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("MeasDataLog"));
    setWindowTitle(QStringLiteral("Measurement data logger"));

    Label1 = new QLabel(QStringLiteral("Scans"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    ScanCnt = new QLineEdit(QStringLiteral("1"), this);
    ScanCnt->setObjectName(QStringLiteral("ScanCnt"));
    ScanCnt->setToolTip(QStringLiteral("Number of scans of all modules; -1 scans without end"));
    Label1->setBuddy(ScanCnt);
    OK = new QPushButton(QStringLiteral("OK"), this);
    OK->setObjectName(QStringLiteral("OK"));
    OK->setDefault(true);
    OK->setAutoDefault(true);
    connect(OK, &QPushButton::clicked, this, [this] { OKClick(); });

    auto* row = new QHBoxLayout;
    row->addWidget(Label1);
    row->addWidget(ScanCnt);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(OK, 0, Qt::AlignHCenter);
    setFixedSize(sizeHint().expandedTo(QSize(200, 90)));
}

void TMeasDataLog::OKClick() {
    int32_t count = 0;
    if (!shell::ParseScanCount(ScanCnt->text(), &count)) {
        shell::RefuseScanCount();
        // The refused text is selected as a whole, so the next key typed replaces it.
        ScanCnt->setFocus();
        ScanCnt->selectAll();
        return;
    }
    accept();
}
