// Form TTempForm (form object TempForm, "Temperature"): sends a temperature value (0.1 °C) to all
// modules of the CAN line through the service messages on identifier 4 and restarts the modules
// so that they take it over. Shown modally by the main window with its timers stopped. Created
// once at program start, shown and hidden until exit.
#pragma once

#include "models/CHVModIOStd.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <optional>

class QLineEdit;
class QPushButton;

class TTempForm : public QDialog {
    Q_OBJECT
public:
    explicit TTempForm(QWidget* parent = nullptr);

    // ----- handlers -----
    // Enter configuration, the temperature, restart of the modules, leave configuration. A text
    // that is not a whole number of 0.1 °C in the signed 16-bit range is refused and sends nothing.
    void Button1Click();
    void Button2Click();  // close

    // The temperature (0.1 °C) a text stands for; nullopt when it is refused.
    static std::optional<int16_t> ParseTemperature(const QString& text);

    QLineEdit* Temperature = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;

    CHVModIOStd ServiceSender;  // service messages on identifier 4 only
};

extern TTempForm* TempForm;
