// The CAN hardware dialog TCAN_HW_Dialog (form object CAN_HW_Dialog, "CAN hardware setup"):
// the settings of the connection and can.cfg.
#pragma once

#include <QDialog>
#include <QString>

#include "platform/OperatorDialogs.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;

// An up-down control bound to an edit: position min..max, no wrap; each step writes the
// position into the edit as decimal text.
class TUpDown : public QWidget {
    Q_OBJECT
public:
    TUpDown(QLineEdit* associate, int min, int max, QWidget* parent = nullptr);
    int Position() const { return position_; }
    void SetPosition(int position);
    int Min() const { return min_; }
    int Max() const { return max_; }
    // One step from the edit's current value (the operator may have typed into it).
    void StepUp();
    void StepDown();
    QToolButton* UpButton() const { return up_; }
    QToolButton* DownButton() const { return down_; }

private:
    QLineEdit* associate_;
    int min_;
    int max_;
    int position_;
    QToolButton* up_;
    QToolButton* down_;
};

// The values of can.cfg, in file order.
struct CanSettings {
    int hardwareType = 0;        // position in the type list, 0 to 6
    QString port;                // e.g. "0x378"
    QString interrupt;
    QString bitRate;             // kbit/s
    bool clearConnection = false;  // "Clear internal connection" (stored inverted: 0 = checked)
    bool crateUnit = false;
    bool fastCommunication = false;
    bool crateKeepAlive = false;
    int canLine = 0;             // 0 to 15
};

// Reads the nine words of can.cfg. False, with the reason, when the file cannot be opened or a
// value is not acceptable (fewer than nine words, hardware type outside 0-6, CAN line outside
// 0-15); then nothing of it is taken. A type or line that is no number counts as 0.
bool ReadCanSettings(const QString& path, CanSettings* settings, QString* reason = nullptr);
// The text of can.cfg for the settings' texts (nine lines, "\n" each).
QByteArray CanSettingsText(int hardwareType, const QString& port, const QString& interrupt, const QString& bitRate,
                           bool clearConnection, bool crateUnit, bool fastCommunication, bool crateKeepAlive,
                           const QString& canLine);

class TCAN_HW_Dialog : public QDialog {
    Q_OBJECT
public:
    explicit TCAN_HW_Dialog(QWidget* parent = nullptr);

    // The CAN line of the module requests, read once from can.cfg (0 until set).
    unsigned short GetCanLine() const { return canLine_; }
    void SetCanLine(unsigned short line) { canLine_ = line; }

    // Fills the controls from can.cfg (the start-up connection's first run). False when the
    // file is missing or not acceptable; the dialog is then to be shown as for a missing file.
    bool LoadCanConfig(const QString& path);
    // Takes read settings into the controls (and the line field).
    void ApplySettings(const CanSettings& settings);
    // Writes can.cfg from the controls (Save without the reconnection). True when a file was written.
    bool WriteCanConfig();

    // The current selection of the type list (-1 when none) and the CAN line edit's decimal value.
    int HardwareType() const;
    int CanLineEditValue() const;

    // Handlers.
    void SaveClick();
    void OKClick();
    void HwTypBoxClick();
    void FormActivate();

    // Controls (names as on the form).
    QListWidget* HwTypBox = nullptr;
    QComboBox* PortBox = nullptr;
    QComboBox* IntBox = nullptr;
    QComboBox* BtrRate = nullptr;
    QCheckBox* ClrBox = nullptr;
    QCheckBox* CrCheckBox = nullptr;
    QCheckBox* FastCommCheckBox = nullptr;
    QCheckBox* CrateControl58KBox = nullptr;
    QLineEdit* CANline = nullptr;
    TUpDown* UpDown1 = nullptr;
    QPushButton* OK = nullptr;
    QPushButton* Save = nullptr;
    platform::FileRequest OpenDialog3;

protected:
    void showEvent(QShowEvent* event) override;

private:
    unsigned short canLine_ = 0;
};

extern TCAN_HW_Dialog* CAN_HW_Dialog;
