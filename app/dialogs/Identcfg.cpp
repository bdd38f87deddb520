#include "dialogs/Identcfg.h"

#include "bus/Cancom.h"
#include "forms/ProgramForms.h"
#include "models/CHVMod24f.h"
#include "platform/Clock.h"
#include "platform/OperatorDialogs.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

TIDCfg* IDCfg = nullptr;

namespace {

IdentifierWindows& DefaultWindows() {
    static IdentifierWindows windows;
    return windows;
}
IdentifierWindows* installedWindows = nullptr;

constexpr uint8_t kEnterConfiguration[9] = {1, 0xC8};
constexpr uint8_t kLeaveConfiguration[9] = {1, 0xC4};

// The identifier word of module address a: 0x200 | (a << 3) with the request bit set. The
// models put the line in front of it themselves.
uint16_t IdentifierWord(uint8_t address) { return static_cast<uint16_t>((address << 3) + 0x201); }

// The name prefix of a KRLP module whose address can be set by software ("" for any other).
QString KrlpPrefix(CHVMod24f& m) {
    QString prefix;
    switch (m.GetDeviceClass()) {
    case 40: prefix = QStringLiteral("DORN "); break;
    case 41: prefix = QStringLiteral("DORP "); break;
    case 44: prefix = QStringLiteral("R61V5 "); break;
    case 53: case 71: prefix = QStringLiteral("GANTHIER "); break;
    default: break;
    }
    if (m.ReadDeviceType() == "Q5T2W") prefix = QStringLiteral("KGZ ");
    return prefix;
}

// The entry of the module: by its name, else the entry that holds the model itself (the
// registry names some of these classes differently).
TCANComunicator::ModList* FindEntry(TCANComunicator& registry, const QString& name, const void* model) {
    if (TCANComunicator::ModList* e = registry.FindByName(name)) return e;
    if (!model) return nullptr;
    for (const auto& e : registry.Entries())
        if (e->Model() == model) return e.get();
    return nullptr;
}

}  // namespace

// ----- the windows seam -----------------------------------------------------------------------

void IdentifierWindows::BindIoCard(CHVModIOStd* model) {
    forms::Forms().ShowModule(ProgramWindow::IoCard, model ? forms::ModuleModel(model) : forms::ModuleModel());
}
void IdentifierWindows::BindGrid(CHVMod24f* model) {
    forms::Forms().ShowModule(ProgramWindow::KrlpGrid, model ? forms::ModuleModel(model) : forms::ModuleModel());
}
void IdentifierWindows::CloseGrid() {
    forms::Forms().Close(ProgramWindow::KrlpGrid);
    BindGrid(nullptr);
}

IdentifierWindows& IdWindows() { return installedWindows ? *installedWindows : DefaultWindows(); }
void SetIdentifierWindows(IdentifierWindows* windows) { installedWindows = windows; }

QString IdentifierEntryName(const QString& prefix, int address) {
    return prefix + QStringLiteral("%1").arg(address, 2, 10, QLatin1Char('0'));
}

// ----- the dialog -------------------------------------------------------------------------------

TIDCfg::TIDCfg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("IDCfg"));
    setWindowTitle(QStringLiteral("Configurate Identifier"));
    Label1 = new QLabel(QStringLiteral("Address"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    IDset = new QLineEdit(this);
    IDset->setObjectName(QStringLiteral("IDset"));
    IDset->installEventFilter(this);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(IDset);
}

void TIDCfg::FormActivate() {
    nmt_.SendService(kEnterConfiguration);
    platform::WaitMs(10);
    IDset->setText(QString::number(nmt_.ReadModuleAddress()));
}

void TIDCfg::FormClose() { nmt_.SendService(kLeaveConfiguration); }

bool TIDCfg::IDsetKeyPress(int key) {
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
    ChangeAddress();
    return true;
}

bool TIDCfg::ChangeAddress() {
    // Decimal digits only, 0 to 63.
    const QString text = IDset->text();
    bool valid = !text.isEmpty() && text.size() <= 9;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) valid = false;
    const int typed = valid ? text.toInt() : -1;
    if (!valid || typed > 63) {
        platform::Beep();
        platform::MessageBox(platform::MessageRequest{
            QStringLiteral("\"%1\" is not a module address. Please enter a number from 0 to 63.").arg(text),
            windowTitle(), platform::Buttons::Ok, platform::Icon::Warning});
        return false;
    }
    const uint8_t n = static_cast<uint8_t>(typed);

    // The module the Identifier command passed.
    CHVModIOStd* io = module_.ModIOStd();
    CHVMod24f* krlp = module_.Mod24f();

    nmt_.SendService(kEnterConfiguration);
    platform::WaitMs(20);
    const uint8_t a = nmt_.ReadModuleAddress();
    if (!nmt_.AddressAnswered()) {
        // Without the module's present address the change would go to whichever module has address 0.
        platform::MessageBox(platform::MessageRequest{
            QStringLiteral("The module did not report its address; nothing was changed."), windowTitle(),
            platform::Buttons::Ok, platform::Icon::Warning});
        return false;
    }

    QString name;
    if (io) {
        name = IdentifierEntryName(QStringLiteral("FJU "), a);
    } else if (krlp) {
        const QString prefix = KrlpPrefix(*krlp);
        if (!prefix.isEmpty()) name = IdentifierEntryName(prefix, a);
    }

    nmt_.ChangeModuleAddress(n);
    platform::WaitMs(50);
    nmt_.SendRestart();
    platform::WaitMs(1500);
    nmt_.SendService(kEnterConfiguration);
    const uint8_t b = nmt_.ReadModuleAddress();
    if (!nmt_.AddressAnswered()) {
        // The new address is not known: the model and its entry stay as they were.
        platform::MessageBox(platform::MessageRequest{
            QStringLiteral("The module did not report its new address; the program keeps it at address %1.").arg(a),
            windowTitle(), platform::Buttons::Ok, platform::Icon::Warning});
        accept();  // closing sends [C4]
        return true;
    }

    if (io) io->SetModuleId(IdentifierWord(b));
    else if (krlp) krlp->SetModuleId(IdentifierWord(b));

    if (registry_ && registry_->Count() > 0 && !name.isEmpty()) {
        const void* model = io ? static_cast<const void*>(io) : static_cast<const void*>(krlp);
        if (TCANComunicator::ModList* entry = FindEntry(*registry_, name, model)) {
            if (krlp) {
                // The module logs on again under its new address; its old entry goes.
                IdWindows().CloseGrid();
                registry_->RemoveEntry(entry, false);
            } else {
                if (entry->modIOStd) entry->modIOStd->SetModuleId(io->GetModuleCanId());
                entry->name = IdentifierEntryName(QStringLiteral("FJU "), b);
            }
        }
    }
    accept();  // closing sends [C4]
    return true;
}

void TIDCfg::done(int result) {
    if (isVisible()) FormClose();
    QDialog::done(result);
}

void TIDCfg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormActivate();
}

bool TIDCfg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == IDset && event->type() == QEvent::KeyPress)
        if (IDsetKeyPress(static_cast<QKeyEvent*>(event)->key())) return true;
    return QDialog::eventFilter(watched, event);
}
