#include "windows/NimWindow.h"

#include "dialogs/ServiceTarget.h"
#include "models/CHVModNIMHP.h"
#include "models/CHVModNIMStd.h"
#include "platform/AccessCodes.h"
#include "platform/OperatorDialogs.h"
#include "platform/VclTimer.h"
#include "windows/Cfgjpv.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace nim {

QString StatusText(uint8_t s) {
    if (s & 0x80) return QStringLiteral("Error");
    QString text;
    text += (s & 0x02) ? QStringLiteral("Manual, ") : QStringLiteral("Remote, ");
    text += (s & 0x04) ? QStringLiteral("Positive, ") : QStringLiteral("Negative, ");
    text += (s & 0x08) ? QStringLiteral("Off, ") : QStringLiteral("On, ");
    text += (s & 0x10) ? QStringLiteral("Kilena, ") : QStringLiteral("Kildis, ");
    if (s & 0x40) text += (s & 0x20) ? QStringLiteral("L2H, ") : QStringLiteral("H2L, ");
    text += (s & 0x40) ? QStringLiteral("Ramp, ") : QStringLiteral("Stable, ");
    return text;
}

QString LamText(uint8_t lam) {
    static const char* const kBits[8] = {nullptr,   "ILIM, ",    "EOP, ",    "KEY_CHANGED, ",
                                         "RANGE, ", "EXTINH, ", "REG1ER, ", "REG2ER, "};
    QString text;
    for (int bit = 1; bit < 8; ++bit)
        if (lam & (1u << bit)) text += QString::fromLatin1(kBits[bit]);
    return text;
}

QString Letter(int channel) { return channel == 2 ? QStringLiteral("B") : QStringLiteral("A"); }

FrameParameters FrameFor(const QString& caption, const QString& objectName, int screenPair) {
    FrameParameters p;
    p.channels = 2;
    p.activeIntervalMs = 100;
    p.inactiveIntervalMs = 100;
    p.screenPair = screenPair;
    p.groupWords = 0;
    p.groupTitles.clear();
    p.currentName = QStringLiteral("ITrip");
    p.nominalEdits = true;
    p.unitNames = {};
    p.vnomName = QStringLiteral("Umax");
    p.inomName = QStringLiteral("Imax");
    p.panelsSideBySide = true;
    p.rowCaptions = {QStringLiteral("V set"), QStringLiteral("V meas"), QStringLiteral("I meas"),
                     QStringLiteral("I trip"), QStringLiteral("Status"), QStringLiteral("Vmax"),
                     QStringLiteral("Imax"), QStringLiteral("Ramp")};
    p.rowUnits = {QStringLiteral("V"), QStringLiteral("V"), QStringLiteral("mA"), QStringLiteral("mA"), QString(),
                  QStringLiteral("V"), QStringLiteral("mA"), QStringLiteral("V / s")};
    p.moduleLine = false;
    p.colourKeys.clear();
    p.fixedUnits = true;
    p.listFamily.clear();
    p.caption = caption;
    p.objectName = objectName;
    return p;
}

}  // namespace nim

namespace {

void SetTextColour(QLineEdit* edit, const QColor& colour) {
    QPalette p = edit->palette();
    p.setColor(QPalette::Text, colour);
    p.setColor(QPalette::Disabled, QPalette::Text, colour);
    edit->setPalette(p);
}

QLineEdit* LamField(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setReadOnly(true);
    e->setFocusPolicy(Qt::NoFocus);
    e->setMinimumWidth(230);
    return e;
}

}  // namespace

template <class Model>
NimWindow<Model>::NimWindow(const FrameParameters& parameters, QWidget* parent) : Frame(parameters, parent) {
    Panels[0]->ChLabel->setText(QStringLiteral("Channel A"));
    Panels[1]->ChLabel->setText(QStringLiteral("Channel B"));
    // The status fields are white until the module tells otherwise, and wide enough for the
    // longest status text.
    for (ChannelPanel* p : Panels) {
        p->ShowStatus(QString(), Qt::white);
        p->Status->setMinimumWidth(p->Status->fontMetrics().horizontalAdvance(
                                       QStringLiteral("Manual, Negative, Off, Kilena, H2L, Ramp, ")) +
                                   12);
    }
    for (ChannelPanel* p : Panels) p->onLabelClick = [this](int index) { RenameNimChannel(index + 1); };
    BuildLamPanel();
}

template <class Model>
NimWindow<Model>::~NimWindow() = default;

template <class Model>
void NimWindow<Model>::BuildLamPanel() {
    Panel3 = new QFrame(this);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel3->setFrameShape(QFrame::StyledPanel);
    auto* l = new QHBoxLayout(Panel3);
    l->setContentsMargins(6, 2, 6, 2);
    l->addWidget(new QLabel(QStringLiteral("LAM status"), Panel3));
    LAMStat1 = LamField(Panel3, "LAMStat1");
    LAMStat2 = LamField(Panel3, "LAMStat2");
    LAMStatGr = new QLabel(QStringLiteral("0x0000"), Panel3);
    LAMStatGr->setObjectName(QStringLiteral("LAMStatGr"));
    ModuleControlWindow::SetLabelColour(LAMStatGr, Qt::red);
    l->addWidget(LAMStat1);
    l->addWidget(LAMStat2);
    l->addWidget(LAMStatGr);
    l->addStretch();
    // Below the panels, above the status line.
    this->layout_->insertWidget(this->layout_->indexOf(this->Panel17), Panel3);
}

template <class Model>
void NimWindow<Model>::AddInformationTools() {
    ToolButton10 = this->AddToolButton("ToolButton10", QStringLiteral("Device information"),
                                       QStyle::SP_MessageBoxInformation, true, [this] { ToolButton10Click(); });
    this->AddModuleList();
    ToolButton2 = this->AddToolButton("ToolButton2", QStringLiteral("Module setup"), QStyle::SP_FileDialogContentsView,
                                      false, [this] { ToolButton2Click(); });
    ToolButton12 = this->AddToolButton("ToolButton12", QStringLiteral("Save mesurement"),
                                       QStyle::SP_DialogSaveButton, false, [this] { this->ToolButton12Click(); });
    this->ToolBar1->addSeparator();
    ToolButton9 = this->AddToolButton("ToolButton9", QStringLiteral("Enter a password"), QStyle::SP_DialogApplyButton,
                                      true, [this] { ToolButton9Click(); });
}

template <class Model>
void NimWindow<Model>::AddHelpTools() {
    ToolButton7 = this->AddToolButton("ToolButton7", QStringLiteral("Help"), QStyle::SP_DialogHelpButton, true,
                                      [this] { ToolButton7Click(); });
    this->ToolButton6 = this->AddToolButton("ToolButton6", QStringLiteral("Exit"), QStyle::SP_DialogCloseButton, true,
                                            [this] { exit1Click(); });
}

template <class Model>
void NimWindow<Model>::AddFilesMenu() {
    QMenu* files = this->MainMenu->addMenu(QStringLiteral("&Files"));
    files->setObjectName(QStringLiteral("Files1"));
    // Storing the set values in the EEPROM is not offered for NIM modules.
    this->SaveAll = this->AddMenuItem(files, "SaveAll", QStringLiteral("&Save all set values to EEPROM"), [] {}, false);
    files->addSeparator();
    this->AddMenuItem(files, "exit1", QStringLiteral("&Exit"), [this] { exit1Click(); });
}

template <class Model>
void NimWindow<Model>::AddTimerAndHelpMenus(std::function<void()> recordTime) {
    QMenu* timer = this->MainMenu->addMenu(QStringLiteral("&Timer"));
    timer->setObjectName(QStringLiteral("Timer1"));
    this->AddMenuItem(timer, "LooptimeL1", QStringLiteral("&Record time"), std::move(recordTime));
    QMenu* help = this->MainMenu->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("Help1"));
    QAction* hevoran =
        this->AddMenuItem(help, "helpfortavrHVM1", QStringLiteral("&Hevoran"), [this] { helpfortavrHVM1Click(); });
    hevoran->setToolTip(QStringLiteral("tavrHVM"));
}

// ----- activation ---------------------------------------------------------------------------------

template <class Model>
void NimWindow<Model>::showEvent(QShowEvent* event) {
    Frame::showEvent(event);
    // Shown again: the commands start on channel A. (Coming back from one of the window's own
    // boxes keeps the channel the operator chose.)
    SelectNimChannel(1);
}

// ----- the refresh --------------------------------------------------------------------------------

template <class Model>
void NimWindow<Model>::ShowChannelCount(int channels, bool lamToo) {
    const bool two = channels == 2;
    Panels[1]->setVisible(two);
    if (lamToo) LAMStat2->setVisible(two);
}

template <class Model>
void NimWindow<Model>::ShowChannelStatus(int channel, uint8_t status) {
    ChannelPanel* p = PanelOf(channel);
    const bool error = status & 0x80;
    p->ShowStatus(nim::StatusText(status), error ? QColor(Qt::red) : QColor(Qt::white));
    SetTextColour(p->Vset, (status & 0x0A) ? QColor(Qt::red) : QColor(Qt::black));
}

template <class Model>
int NimWindow<Model>::ReadChannelCount() {
    return module_->ReadModuleInfo().channels >= 2 ? 2 : 1;
}


// ----- value entry --------------------------------------------------------------------------------

template <class Model>
std::optional<double> NimWindow<Model>::TypedNumber(const QString& text) {
    return service::TypedNumber(text);
}

template <class Model>
std::optional<int64_t> NimWindow<Model>::TypedWhole(const QString& text) {
    return service::TypedInteger(text);
}

template <class Model>
std::optional<double> NimWindow<Model>::AcceptedValue(const QString& typed, double limit) {
    const std::optional<double> x = TypedNumber(typed);
    if (!x) return std::nullopt;
    // Without a maximum of the channel there is nothing to check a value against. The text offered
    // is no bound: it may be something typed and never sent.
    if (limit > 0 && *x >= 0 && *x <= limit) return x;
    ModuleControlWindow::RejectInput(typed);
    return std::nullopt;
}

template <class Model>
template <class Limit, class Send>
void NimWindow<Model>::ChannelValueBox(const QString& caption, QLineEdit* ChannelPanel::*edit, Limit limit, Send send) {
    if (!module_) return;
    const int ch = NimChannel();
    const QString offered = (PanelOf(ch)->*edit)->text();
    Model* const model = module_;
    const QString typed = platform::InputBox(caption, QStringLiteral("for channel ") + nim::Letter(ch), offered);
    if (!this->StillBound(model)) return;
    const std::optional<NominalRecord> nom = this->AnsweredNominal(ch);
    if (!nom) return;
    const std::optional<double> x = AcceptedValue(typed, limit(*nom));
    if (!x) return;
    if (!this->OnChannel(ch, [&] { return (this->*send)(*x); })) ShowRejected(typed);
}

template <class Model>
void NimWindow<Model>::V1Click() {
    ChannelValueBox(QStringLiteral("Input a setvoltage"), &ChannelPanel::Vset,
                    [](const NominalRecord& nom) { return static_cast<double>(nom.voltage); },
                    &NimWindow::SendSetVoltage);
}

template <class Model>
void NimWindow<Model>::I1Click() {
    // Imax in microamperes, the trip typed in milliamperes.
    ChannelValueBox(QStringLiteral("Input a threshold for software current trip "), &ChannelPanel::ITrip,
                    [](const NominalRecord& nom) { return static_cast<double>(nom.current) * 0.001; },
                    &NimWindow::SendCurrentTrip);
}

template <class Model>
void NimWindow<Model>::R1Click() {
    if (!module_) return;
    const int ch = NimChannel();
    Model* const model = module_;
    const QString typed = platform::InputBox(QStringLiteral("Input the ramp speed "),
                                             QStringLiteral("of modul ") + this->AddressText(), PanelOf(ch)->Grad->text());
    if (!this->StillBound(model)) return;
    const std::optional<double> x = TypedNumber(typed);
    if (!x) return;
    if (*x < 2 || *x > 255) {
        ShowRejected(typed);
        return;
    }
    // A speed with a fractional part is no speed of the module.
    const std::optional<int64_t> whole = TypedWhole(typed);
    if (!whole) return;
    this->OnChannel(ch, [&] { module_->SetVramp(static_cast<uint8_t>(*whole)); });
}

template <class Model>
void NimWindow<Model>::S1Click() {
    if (!module_) return;
    this->OnChannel(NimChannel(), [&] { module_->StartVoltageChange(); });
}

template <class Model>
void NimWindow<Model>::C1Click() {
    const int previous = NimChannel();
    for (ChannelPanel* p : Panels) p->SetLabelSelected(false);
    const QString typed =
        platform::InputBox(QStringLiteral("Select a new channel of modul"), QString(), nim::Letter(previous)).trimmed();
    int channel = 0;
    if (typed == QLatin1String("A") || typed == QLatin1String("a")) channel = 1;
    if (typed == QLatin1String("B") || typed == QLatin1String("b")) channel = 2;
    // A module of one channel has no channel B.
    if (channel == 2 && module_ && module_->GetModuleInfo().valid == ValidMark && module_->GetModuleInfo().channels < 2)
        channel = 0;
    if (channel == 0) {
        ModuleControlWindow::WarnWrongChannel();
        channel = previous;
    }
    SelectNimChannel(channel);
}

template <class Model>
void NimWindow<Model>::L1Click() {
    if (!module_) return;
    const uint16_t word = module_->ReadLamStatus();
    LAMStat1->setText(nim::LamText(static_cast<uint8_t>(word & 0xFF)));
    LAMStat2->setText(nim::LamText(static_cast<uint8_t>(word >> 8)));
    LAMStatGr->setText(ModuleControlWindow::GroupCaption(word));
}

// ----- tools ----------------------------------------------------------------------------------------

template <class Model>
void NimWindow<Model>::ToolButton10Click() {
    if (!module_) return;
    this->ShowDeviceInformation(module_->ReadModuleInfo(), QStringLiteral("JPV"));
}

template <class Model>
void NimWindow<Model>::ToolButton2Click() {
    if (!module_ || !setupAccess_ || !CfgNIM) return;
    CfgNIM->SetDeviceClass(module_->GetDeviceClass());
    CfgNIM->show();
    CfgNIM->raise();
}

template <class Model>
void NimWindow<Model>::ToolButton9Click() {
    // The box masks what is typed and offers no earlier password; the entry is compared and
    // forgotten.
    const QString entry =
        platform::InputBox(platform::InputRequest{QStringLiteral("Please enter password:"), QString(), QString(), true});
    ApplyAccess(false, platform::MatchesAccessCode(QStringLiteral("WindowAdjustment"), entry),
                platform::MatchesAccessCode(QStringLiteral("WindowSetup"), entry));
}

template <class Model>
void NimWindow<Model>::ApplyAccess(bool, bool, bool setup) {
    setupAccess_ = setup;
    this->ShowTool(ToolButton2, setup);
}

template <class Model>
void NimWindow<Model>::RenameNimChannel(int channel) {
    if (!setupAccess_) return;
    this->RenameChannel(channel - 1, QString::number(NimChannel()));
}

template class NimWindow<CHVModNIMStd>;
template class NimWindow<CHVModNIMHP>;
