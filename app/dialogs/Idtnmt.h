// Form TDBTNMT (form object DBTNMT, "ID distribution service DBT / Network management service
// NMT"): shows the identifiers and the node address of one crate controller and sends, on the
// operator's command, an identifier-distribution message (DBT) to identifier 0x7E8 or a
// network-management message (NMT) to identifier 0x7EA of the line. The crate list fills it
// (SetIdentifiers) and shows it modally; "&Exit" runs the crate list's activation again so that
// it shows the identifiers after the change. Numbers are shown in hexadecimal or in decimal.
// Created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

class TDBTNMT : public QDialog {
    Q_OBJECT
public:
    explicit TDBTNMT(QWidget* parent = nullptr);

    // The crate list's texts (each a hexadecimal number after one leading character) in this
    // order: node address, ADC identifier, EMCY identifier, SUB identifier. The display returns
    // to hexadecimal.
    void SetIdentifiers(const QString& address, const QString& adcId, const QString& emcyId, const QString& subId);
    // The crate list's activation that "&Exit" runs again (the list that opens the dialog sets it).
    void SetListActivation(std::function<void()> activate) { activateList_ = std::move(activate); }

    bool Hexadecimal() const { return hex_; }
    QString HiddenAddress() const { return hiddenAddress_; }
    QString HiddenAdcId() const { return hiddenAdc_; }

    // ----- handlers -----
    void FormActivate();       // device identity: [C6] to the SUB identifier, then line command 2
    void FormClose();          // [01] to 0x7E8
    void HDClick();            // "DEC" / "HEX"
    bool Button1Click();       // "DBT"; false when a value was refused (nothing sent)
    bool Button2Click();       // "NMT"; false when a value was refused (nothing sent)
    void ToolButton1Click();   // "&Exit"

    // ----- controls -----
    QLineEdit* DeviceIdEdit = nullptr;  // "Device ID"
    QLineEdit* AddressEdit = nullptr;   // "Address"
    QLineEdit* SubIdEdit = nullptr;     // "SUB_ID"
    QLineEdit* EmcyIdEdit = nullptr;    // "EMCY_ID"
    QLabel* AddressBase = nullptr;      // "h" or "d"
    QLabel* SubIdBase = nullptr;
    QLabel* EmcyIdBase = nullptr;
    QPushButton* Button1 = nullptr;     // "DBT"
    QPushButton* Button2 = nullptr;     // "NMT"
    QPushButton* HD = nullptr;          // "DEC" while hexadecimal is shown, "HEX" while decimal
    QToolButton* ToolButton1 = nullptr;  // hint "&Exit"

    // Every way of closing ends here.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // A value in the current base, or nothing (with a message naming the field) when the text is
    // not a number of the base or exceeds the maximum.
    std::optional<uint16_t> Value(const QString& text, const QString& field, uint16_t maximum) const;
    QString Text(uint32_t value) const;
    void SetBase(bool hex);
    uint16_t Line() const;

    bool hex_ = true;
    std::function<void()> activateList_;
    QString hiddenAddress_;  // node address as the crate list gave it, in the display base
    QString hiddenAdc_;      // ADC identifier, in the display base
};

extern TDBTNMT* DBTNMT;

// The number a crate-list text stands for: the first character is skipped, then hexadecimal
// digits are read up to the first character that is not one (0 when there is none).
uint32_t CrateListNumber(const QString& text);
