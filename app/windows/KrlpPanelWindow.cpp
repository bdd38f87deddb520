/*
 * Builds the tool bar and menus that two channel-panel windows share, passes their clicks on to
 * panel_, and shows one channel's readings per call of RefreshValues. A typed value runs from a
 * panel's enter hook through SetFromText to the module. When nothing was sent, its field keeps the
 * modified mark, by which the refresh later knows that the text belongs to the operator.
 * RefreshValues needs the model to stand on the wanted channel and the channels to come in rising
 * order, because the record line begins at channel 0 and is written at the last one.
 */
#include "windows/KrlpPanelWindow.h"

#include "bus/CInit.h"
#include "dialogs/ServiceTarget.h"
#include "platform/VclTimer.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace {

// The first command-line argument in upper case is one of the calibration switches.
bool Commissioning() { return ModuleControlWindow::CommissioningSwitch(); }

}  // namespace

// The panels start hidden and disabled, and ShowPanel brings one up when a channel is to appear in
// it. The enter hooks get the panel number as an argument and capture p only to reach its edit
// field.
KrlpPanelWindow::KrlpPanelWindow(const FrameParameters& parameters, ProgramWindow which, const KrlpPanel::Rules& rules,
                                 QWidget* parent)
    : ModelWindow(parameters, parent), panel_(*this, which, rules) {
    refreshCursor_ = 0;  // channel 0 first
    for (ChannelPanel* p : Panels) {
        // A text that sent nothing stays typed in: the refresh leaves it for the operator to mend.
        p->onVsetEnter = [this, p](int panel, const QString& text) {
            // Typing tests this mark together with the hotkey state, so the text is kept only
            // while hotkeys are off. With hotkeys on the refresh treats the field as free again.
            if (!SetVoltageFromText(text, panel)) p->Vset->setModified(true);
        };
        p->onCurrentEnter = [this, p](int panel, const QString& text) {
            if (!SetCurrentFromText(text, panel)) p->ITrip->setModified(true);
        };
        p->hide();
        p->setEnabled(false);
    }
    connect(Ramp, &QLineEdit::returnPressed, this, [this] { panel_.RampEntered(Ramp, Ramp->text(), false); });
}

// ----- what both windows build alike ---------------------------------------------------------------

FrameParameters KrlpPanelWindow::PanelParameters() {
    FrameParameters p;
    p.groupWords = 4;
    p.caption = QStringLiteral("CAN control of tavr Multi-Channel High Voltage modules");
    p.panelsSideBySide = true;
    p.imaxStem = QStringLiteral("Imax");
    p.imaxUnitName = QStringLiteral("UnitImax3");
    p.filterTitle.clear();
    p.currentUnitsByExponent = true;
    return p;
}

KrlpPanelWindow::Tools KrlpPanelWindow::AddPanelTools(const ToolNames& names, std::function<void()> killClick,
                                                      std::function<void()> killHint, std::function<void()> reset) {
    Tools t{};
    t.adjust = AddToolButton("ToolButton5", QStringLiteral("Adjustment"), QStyle::SP_FileDialogDetailedView, false,
                             [this] { panel_.AdjustmentClick(); });
    // The hint handler reads adjustButton_ when the mouse arrives and not now, so the member may
    // be filled after the handler is attached.
    HintOnHover(t.adjust, [this] { panel_.AdjustmentHint(adjustButton_); });
    adjustButton_ = t.adjust;
    AddSuppliesTool();
    t.kill = AddToolButton(names.kill, QStringLiteral("Kill"), QStyle::SP_DialogCancelButton, true, std::move(killClick));
    SetToolImage(t.kill, names.killImage);
    HintOnHover(t.kill, std::move(killHint));
    for (int n = 1; n <= 4; ++n) {
        // Group words count from 1 and the arrays from 0, so word 3 takes groups[2]. The click
        // handler captures n by value because the loop variable is gone by the time of a click.
        const auto& [name, hint] = names.groups[static_cast<size_t>(n - 1)];
        t.groups[static_cast<size_t>(n - 1)] =
            AddGroupButton(name, QString::fromLatin1(hint), n, [this, n] { panel_.GroupStatusClick(n); });
    }
    t.reset = AddToolButton(names.reset, QString::fromLatin1(names.resetHint), QStyle::SP_DialogResetButton, true,
                            std::move(reset));
    AddDeviceInformationTool();
    AddListAndServiceTools(QStringLiteral("Modul setup"));
    return t;
}

QToolButton* KrlpPanelWindow::AddPercentAndClosingTools(const char* percentName, std::function<void()> click,
                                                        std::function<void()> hint, const char* hotkeyName) {
    ToolBar1->addSeparator();
    QToolButton* percent =
        AddToolButton(percentName, QString(), QStyle::SP_FileDialogInfoView, false, std::move(click));
    HintOnHover(percent, std::move(hint));
    AddClosingTools(hotkeyName, QStringLiteral("Hotkeys disabled"));
    return percent;
}

QMenu* KrlpPanelWindow::AddNamedMenu(QMenu* parent, const QString& title, const char* name) {
    QMenu* m = parent ? parent->addMenu(title) : MainMenu->addMenu(title);
    m->setObjectName(QString::fromLatin1(name));
    return m;
}

void KrlpPanelWindow::HideEepromSave() {
    SaveAll->setVisible(false);  // the EEPROM save is not offered in these windows
}

void KrlpPanelWindow::AddFlashBetweenSeparators() {
    PopupMenu2->addSeparator();
    AddFlashItem(PopupMenu2, [this] { ToolButton17Click(); });  // enabled by the flash access code
    PopupMenu2->addSeparator();
}

void KrlpPanelWindow::AddGroupTimerAndHelpMenus(const char* groupsName, const std::array<GroupItem, 4>& items,
                                                const QString& helpCaption) {
    static const char* const kCaptions[4] = {"&Set group", "St&atus group", "&Monitoring group", "&Trip group"};
    QMenu* groups = AddNamedMenu(nullptr, QStringLiteral("&Group access"), groupsName);
    // items[i] is paired with kCaptions[i] by position alone. The caller must pass set, status,
    // monitoring and trip in this order, or a caption will stand on the wrong handler.
    for (size_t i = 0; i < items.size(); ++i)
        AddMenuItem(groups, items[i].first, QString::fromLatin1(kCaptions[i]), items[i].second);
    AddTimerMenu();
    AddHelpMenu("helpfortavrHVM1", [this] { ToolButton18Click(); });
    // The item is found by the object name given to AddHelpMenu just above. The two names must
    // stay equal, or the help item keeps the caption the frame gave it.
    if (QAction* help = MenuItem("helpfortavrHVM1")) {
        help->setText(helpCaption);
        help->setToolTip(QStringLiteral("tavrHVM"));
    }
}

void KrlpPanelWindow::FormActivate() {
    // Whatever the frame's activation does to the cursor is undone: a window that was about to
    // read channel 5 goes on with channel 5, and the record line it has gathered so far stays in
    // step.
    const int cursor = refreshCursor_;
    ModuleControlWindow::FormActivate();
    refreshCursor_ = cursor;
}

void KrlpPanelWindow::EnableValueEdits(bool enabled) {
    ModuleControlWindow::EnableValueEdits(enabled);
    Ramp->setEnabled(enabled);
}

// ----- services -------------------------------------------------------------------------------------

void KrlpPanelWindow::ShowModuleStatus(const QString& text) {
    SetLabelColour(StatusLabel1, text.isEmpty() ? QColor(Qt::black) : QColor(Qt::red));
    StatusLabel1->setText(text);
}

QString KrlpPanelWindow::ModuleListName() const { return panel_.ModuleListName(); }

void KrlpPanelWindow::ApplyAccess(bool flash, bool adjustment, bool setup) {
    ShowAccessTools(flash, setup);
    // With the commissioning switch the adjustment button stays as the activation made it.
    if (!Commissioning()) ShowTool(adjustButton_, adjustment);
}

// ----- value entry ----------------------------------------------------------------------------------

bool KrlpPanelWindow::SetVoltageFromText(const QString& text, int panel) {
    return panel_.SetFromText(KrlpPanel::ValueItem::Voltage, text, panel);
}

bool KrlpPanelWindow::SetCurrentFromText(const QString& text, int panel) {
    return panel_.SetFromText(KrlpPanel::ValueItem::Current, text, panel);
}

// ----- channel menus --------------------------------------------------------------------------------

void KrlpPanelWindow::Vset1Click() { panel_.ValueMenu(KrlpPanel::ValueItem::Voltage); }
void KrlpPanelWindow::Vbounds2Click() { panel_.ValueMenu(KrlpPanel::ValueItem::VoltageBound); }
void KrlpPanelWindow::Ibounds2Click() { panel_.ValueMenu(KrlpPanel::ValueItem::CurrentBound); }

void KrlpPanelWindow::SelectChannelMenu() {
    if (!module_) return;
    // A selection above 15 becomes 0 before it is saved as the previous one, so the channel handed
    // over as the fallback is not above 15 either.
    if (selected_ > 15) selected_ = 0;
    const int previous = selected_;
    const qlonglong typed = AskChannelNumber(true);
    // The pointer is tested a second time because the module can be let go while the number box is
    // open. The typed number is then dropped.
    if (module_) TakeTypedChannel(typed, module_->ReadModuleInfo().channels, previous);
}

// ----- group status words ---------------------------------------------------------------------------

void KrlpPanelWindow::ShowGroupStatus(int n) {
    if (!module_ || n < 1 || n > 4) return;
    ShowGroupWord(n, panel_.ReadGroupWord(n));
}

// ----- toggles --------------------------------------------------------------------------------------

void KrlpPanelWindow::SetToolImage(QToolButton* button, int image) {
    // The property remembers the index shown last and saves setting the same icon again. A button
    // without the property reads as 0, so asking for index 0 changes nothing on a fresh button.
    if (!button || button->property("image").toInt() == image) return;
    button->setProperty("image", image);
    // The designed image list in standard icons: kill on and off, PWM, percent mode.
    QStyle::StandardPixmap icon = QStyle::SP_DialogCancelButton;
    switch (image) {
    case 16: icon = QStyle::SP_DialogCancelButton; break;
    case 19: icon = QStyle::SP_MessageBoxCritical; break;
    case 20: icon = QStyle::SP_BrowserStop; break;
    default: icon = QStyle::SP_ComputerIcon; break;
    }
    button->setIcon(button->style()->standardIcon(icon));
}

// ----- service dialogs and doors: the commands of the panel -----------------------------------------

void KrlpPanelWindow::ToolButton9Click() { panel_.SuppliesDialog(); }

void KrlpPanelWindow::ToolButton17Click() { panel_.FirmwareUpdate(); }

void KrlpPanelWindow::ToolButton19Click() { panel_.ModuleSetup(); }

void KrlpPanelWindow::SaveAllClick() { panel_.SaveAllToEeprom(); }

// ----- the refresh ----------------------------------------------------------------------------------

QString KrlpPanelWindow::VoltageText(double volts, double vnom) const {
    return Formatter().FormatValue('V', vnom, volts, ResolutionClass());
}

QString KrlpPanelWindow::CurrentText(double amperes, double inom) const {
    return Formatter().FormatValue('C', inom, amperes, ResolutionClass());
}

// A scale of 0 would mean a division by zero, so the value is then shown undivided. With 1000
// counts per percent, 50000 becomes 50.
QString KrlpPanelWindow::PercentText(double value, double counts) {
    return service::GeneralText(counts != 0 ? value / counts : value);
}

// Both conditions are needed. A modified mark can outlast the edit mode, and without the hotkey
// test it would then keep the field from being refreshed.
bool KrlpPanelWindow::Typing(const QLineEdit* edit) const { return !HotkeysOn() && edit->isModified(); }

void KrlpPanelWindow::ShowTyped(QLineEdit* edit, const QString& text) {
    ChannelPanel::ShowValue(edit, text, !HotkeysOn());
}

void KrlpPanelWindow::ShowPanel(int panel) {
    // This range test guards the index into Panels; a number outside 0 to channels - 1 is ignored.
    if (panel < 0 || panel >= params_.channels) return;
    ChannelPanel* p = Panels[static_cast<size_t>(panel)];
    if (p->isHidden()) p->show();
    p->setEnabled(true);
}

void KrlpPanelWindow::HidePanelsFrom(int first) {
    // A negative start counts as 0, and a start at or beyond the channel count hides nothing. With
    // 16 channels and first = 12, panels 12 to 15 go.
    for (int i = std::max(first, 0); i < params_.channels; ++i) {
        ChannelPanel* p = Panels[static_cast<size_t>(i)];
        if (!p->isHidden()) p->hide();
        p->setEnabled(false);
    }
}

// The order of the steps fixes the order of the recorded fields: voltage, then current, and the
// temperature after the last channel. Moving a step moves columns in the record.
void KrlpPanelWindow::RefreshValues(ChannelPanel* p, CHVMod24f* m, int panel, int channel, int count, double vnom,
                                    double inom, const ValueRefresh& rule) {
    // Percent mode has two scales. The one for set values is asked of this module, while the one
    // for measured values is static and so the same for all modules.
    const double setCount = m->GetCountsPerPercent();
    const double displayCount = CHVMod24f::GetDisplayCountsPerPercent();
    if (!Typing(p->Vset)) {
        const ValueCellF vset = m->ReadVset();
        // A reading without the valid mark is passed over, so the field keeps its earlier text
        // instead of going blank.
        if (vset.valid == ValidMark)
            ShowTyped(p->Vset, PercentMode() ? PercentText(vset.value, setCount) : VoltageText(vset.value, vnom));
    }
    const ValueCellF vmeas = m->ReadVmeas();
    if (vmeas.valid == ValidMark)
        ChannelPanel::ShowValue(
            p->Vmeas, PercentMode() ? PercentText(vmeas.value, displayCount) : VoltageText(vmeas.value, vnom),
            false);
    // The line is cleared even when the reading at channel 0 failed; otherwise the fields of the
    // finished cycle would run on into the new one.
    if (channel == 0) recordLine_.clear();
    // The recorded text is taken from the field, so after an invalid reading the value shown
    // before goes into the line once more.
    RecordField(p->Vmeas->text(), vmeas.time);
    const auto showVbound = [&](const ValueCellF& bound) {
        if (bound.valid == ValidMark) ChannelPanel::ShowValue(p->Vbound, VoltageText(bound.value, vnom), false);
    };
    // With this rule the bound is requested even if it cannot be shown, so typing does not change
    // what is asked of the module. Without it the request is saved as well.
    if (rule.boundReadWhileTyping) {
        const ValueCellF bound = m->ReadVbounds();
        if (!Typing(p->Vset)) showVbound(bound);
    } else if (!Typing(p->Vset)) {
        showVbound(m->ReadVbounds());
    }
    if (!Typing(p->ITrip)) {
        const ValueCellF iset = m->ReadIset();
        const double counts = rule.currentInDisplayCounts ? displayCount : setCount;
        if (iset.valid == ValidMark)
            ShowTyped(p->ITrip, PercentMode() ? PercentText(iset.value, counts) : CurrentText(iset.value, inom));
    }
    ShowMeasuredCurrent(p, m, panel, channel, inom);
    // RecordDue stands behind the channel test on purpose: it is asked once per cycle, when the
    // fields of all channels have been gathered.
    if (channel == count - 1 && RecordDue(TimerHVChRefresh->Interval())) {
        const ValueCellF temperature = m->ReadTemperature();
        WriteRecordLine(temperature.value, temperature.time);
    }
    if (!Typing(p->Vset)) {
        const ValueCellF bound = m->ReadIbounds();
        if (bound.valid == ValidMark)
            ChannelPanel::ShowValue(p->Ibound, CurrentText(bound.value, std::fabs(inom)), false);
    }
}

// The unnamed panel and channel numbers are there for windows that override this method. Here the
// model is enough, since it already stands on the channel.
void KrlpPanelWindow::ShowMeasuredCurrent(ChannelPanel* p, CHVMod24f* m, int, int, double inom) {
    const ValueCellF imeas = m->ReadImeas();
    if (imeas.valid == ValidMark)
        ChannelPanel::ShowValue(p->Imeas,
                                PercentMode() ? PercentText(imeas.value, CHVMod24f::GetDisplayCountsPerPercent())
                                             : CurrentText(imeas.value, inom),
                                false);
    RecordField(p->Imeas->text(), imeas.time);
}

void KrlpPanelWindow::ShowSafetyLoop() {
    // module_ is used untested, so a module must be bound before the call. Bit 10 decides: 0x0401
    // reads as closed, 0x0001 as open.
    const uint16_t status = module_->ReadModuleStatus();
    SafetyL->setText((status & 0x0400) ? QStringLiteral("Safety loop is closed")
                                       : QStringLiteral("Safety loop is open"));
}
