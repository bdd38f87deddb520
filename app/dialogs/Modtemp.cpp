/*
 * Checks a typed temperature and sends it between an enter and a leave message, with a module
 * restart in between. The order and the pauses belong to the sequence, and the handler returns
 * only after all of it, at least 3.14 seconds.
 */
#include "dialogs/Modtemp.h"

#include "dialogs/ServiceTarget.h"
#include "platform/Clock.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TTempForm* TempForm = nullptr;

TTempForm::TTempForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TempForm"));
    setWindowTitle(QStringLiteral("Temperature"));
    resize(355, 177);
    auto* label = new QLabel(QStringLiteral("Temperature (resolution 0.1 \u00B0C)"), this);
    Temperature = new QLineEdit(this);
    Temperature->setObjectName(QStringLiteral("Temperature"));
    Button1 = new QPushButton(QStringLiteral("&Apply"), this);
    Button2 = new QPushButton(QStringLiteral("&Close"), this);
    Button1->setAutoDefault(false);
    Button2->setAutoDefault(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(Temperature);
    layout->addWidget(Button1);
    layout->addWidget(Button2);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
}

std::optional<int16_t> TTempForm::ParseTemperature(const QString& text) {
    int64_t value = 0;
    if (!service::ParseInteger(text, &value)) return std::nullopt;
    // Checked on the 64-bit value, before the cast could wrap: 32767 passes, 32768 is refused.
    if (value < INT16_MIN || value > INT16_MAX) return std::nullopt;
    return static_cast<int16_t>(value);
}

void TTempForm::Button1Click() {
    // Parsed before the first message, so a refused text never leaves the modules in
    // configuration.
    const std::optional<int16_t> temperature = ParseTemperature(Temperature->text());
    if (!temperature) {
        service::RejectInput(Temperature->text());
        return;
    }
    const uint8_t enter[] = {1, 0xC8};
    const uint8_t leave[] = {1, 0xC4};
    ServiceSender.SendService(enter);
    platform::WaitMs(20);
    // The cast keeps the two's complement bits: "250" (25.0 °C) goes out as 0x00FA, "-5" (-0.5 °C)
    // as 0xFFFB.
    ServiceSender.SendTemperature(static_cast<uint16_t>(*temperature));
    platform::WaitMs(100);
    ServiceSender.SendRestart();
    // Gives the restarted modules three seconds before the leave message is sent to them.
    platform::WaitMs(3000);
    ServiceSender.SendService(leave);
    platform::WaitMs(20);
}

void TTempForm::Button2Click() { close(); }
