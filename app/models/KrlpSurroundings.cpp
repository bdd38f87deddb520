#include "models/KrlpSurroundings.h"

#include "bus/Cancom.h"
#include "models/CHVModIOStd.h"
#include "models/ModelEnvironment.h"
#include "models/RequestLoop.h"
#include "platform/CommandLine.h"
#include "platform/HandOver.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <atomic>

void KrlpSurroundings::ShowText(QLabel* label, const std::string& text) {
    if (!label) return;
    const QString t = QString::fromStdString(text);
    QPointer<QLabel> guarded(label);
    platform::RunOnThreadOf(label, [guarded, t] {
        if (guarded) guarded->setText(t);
    });
}

void KrlpSurroundings::ShowBusText(QLabel* label, const std::string& text) {
    if (!label) return;
    const QString t = QString::fromStdString(text);
    QPointer<QLabel> guarded(label);
    platform::RunOnThreadOf(label, [guarded, t] {
        if (guarded) models::ShowBusStatus(guarded, t, false);
    });
}

namespace {
KrlpSurroundings& Default() {
    static KrlpSurroundings plain;
    return plain;
}
std::atomic<KrlpSurroundings*> installed{nullptr};
}  // namespace

uint8_t KrlpSurroundings::CanLine() { return static_cast<uint8_t>(models::CanLine()); }

std::vector<VclTimer*> KrlpSurroundings::CommErrorTimers() {
    std::vector<VclTimer*> timers = models::ServiceDialogTimers();
    for (VclTimer* t : models::StatusDialogTimers()) timers.push_back(t);
    return timers;
}

bool KrlpSurroundings::ServiceSwitch() { return platform::Argument(3) == QLatin1String("qax"); }
bool KrlpSurroundings::RawValueSwitch() { return platform::Argument(4) == QLatin1String("plonqe"); }

std::vector<VclTimer*> KrlpSurroundings::MainWindowTimers() {
    std::vector<VclTimer*> timers;
    if (VclTimer* t = models::MainStatusTimer()) timers.push_back(t);
    return timers;
}

void KrlpSurroundings::ShowBusStatus(const std::string& text) { ShowBusText(models::BusStatusLabel(), text); }

void KrlpSurroundings::SendService(const CanMessage& message) {
    static CHVModIOStd sender;
    sender.SendService(message.bytes);
}

void KrlpSurroundings::SetInsertionMode(uint8_t mode) { InsertionMode = mode; }
uint8_t KrlpSurroundings::GetInsertionMode() { return InsertionMode; }

KrlpSurroundings& Krlp() {
    KrlpSurroundings* s = installed.load();
    return s ? *s : Default();
}

void SetKrlpSurroundings(KrlpSurroundings* surroundings) { installed.store(surroundings); }
