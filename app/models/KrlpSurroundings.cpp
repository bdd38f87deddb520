#include "models/KrlpSurroundings.h"

#include "bus/Cancom.h"
#include "models/CHVModIOStd.h"
#include "models/ModelEnvironment.h"
#include "platform/CommandLine.h"
#include "shell/Tavrhvm.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <atomic>

namespace {
// Sets a label's text on the GUI thread, also when called from a firmware-update worker.
void SetLabelText(QLabel* label, const std::string& text) {
    if (!label) return;
    const QString t = QString::fromStdString(text);
    if (QThread::currentThread() == label->thread()) {
        label->setText(t);
        return;
    }
    QPointer<QLabel> guarded(label);
    QMetaObject::invokeMethod(label, [guarded, t] {
        if (guarded) guarded->setText(t);
    }, Qt::QueuedConnection);
}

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
    if (HVMainForm) {
        if (HVMainForm->GesStatTimer) timers.push_back(HVMainForm->GesStatTimer);
        if (HVMainForm->LogOnTimer) timers.push_back(HVMainForm->LogOnTimer);
    } else if (VclTimer* t = models::MainStatusTimer()) {
        timers.push_back(t);
    }
    return timers;
}

void KrlpSurroundings::ShowBusStatus(const std::string& text) {
    SetLabelText(HVMainForm ? HVMainForm->StatLabel3 : models::BusStatusLabel(), text);
}

void KrlpSurroundings::ShowMainStatus(const std::string& text) {
    if (HVMainForm) SetLabelText(HVMainForm->StatLabel1, text);
}

std::vector<CHVMod24f*> KrlpSurroundings::RegisteredModules() {
    std::vector<CHVMod24f*> models;
    TCANComunicator* registry = HVMainForm ? HVMainForm->GetCommunicator() : nullptr;
    if (!registry) return models;
    for (const auto& entry : registry->Entries())
        if (entry && entry->mod24f) models.push_back(entry->mod24f);
    return models;
}

bool KrlpSurroundings::RegistryBusy() {
    TCANComunicator* registry = HVMainForm ? HVMainForm->GetCommunicator() : nullptr;
    return registry && registry->busy != 0;
}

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
