#include "windows/KrlpPanelWindow.h"

#include "bus/CInit.h"
#include "bus/Cancom.h"
#include "dialogs/Adcspscommongnd.h"
#include "dialogs/Chnstatctrl.h"
#include "dialogs/Color.h"
#include "dialogs/Confighvm.h"
#include "dialogs/GroupDialog.h"
#include "dialogs/Groupstatmask.h"
#include "dialogs/Hwcvlimit.h"
#include "dialogs/Modstatctrl.h"
#include "dialogs/Modulestatus_q580m7.h"
#include "dialogs/ServiceTarget.h"
#include "dialogs/Supply.h"
#include "flash/Flashkpz.h"
#include "forms/ProgramForms.h"
#include "models/ModelEnvironment.h"
#include "platform/AccessCodes.h"
#include "platform/Clock.h"
#include "platform/CommandLine.h"
#include "platform/OperatorDialogs.h"
#include "platform/VclTimer.h"
#include "windows/Bounds.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <optional>

namespace {

// The first command-line argument in upper case is one of the calibration switches.
bool Commissioning() { return ModuleControlWindow::CommissioningSwitch(); }

// The nominal current in the display unit, rounded to three decimals ("%1.3f" and back).
double NominalInDisplayUnit(double amperes, double currentExponent) {
    return std::strtod(QString::asprintf("%1.3f", amperes * std::pow(10.0, std::fabs(currentExponent)))
                           .toLatin1()
                           .constData(),
                       nullptr);
}

// A value cell that carries a float to a Set operation.
ValueCellF FloatCell(double value) {
    ValueCellF cell;
    cell.value = static_cast<float>(value);
    return cell;
}

}  // namespace

KrlpPanelWindow::KrlpPanelWindow(const FrameParameters& parameters, ProgramWindow which, QWidget* parent)
    : ModelWindow(parameters, parent), which_(which) {
    refreshCursor_ = 0;  // channel 0 first
    for (ChannelPanel* p : Panels) {
        // A text that sent nothing stays typed in: the refresh leaves it for the operator to mend.
        p->onVsetEnter = [this, p](int panel, const QString& text) {
            if (!SetVoltageFromText(text, panel)) p->Vset->setModified(true);
        };
        p->onCurrentEnter = [this, p](int panel, const QString& text) {
            if (!SetCurrentFromText(text, panel)) p->ITrip->setModified(true);
        };
        p->hide();
        p->setEnabled(false);
    }
    connect(Ramp, &QLineEdit::returnPressed, this, [this] { RampEntered(Ramp, Ramp->text()); });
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
                             [this] { AdjustmentClick(); });
    HintOnHover(t.adjust, [this] { AdjustmentHint(AdjustButton); });
    AdjustButton = t.adjust;
    AddSuppliesTool();
    t.kill = AddToolButton(names.kill, QStringLiteral("Kill"), QStyle::SP_DialogCancelButton, true, std::move(killClick));
    SetToolImage(t.kill, names.killImage);
    HintOnHover(t.kill, std::move(killHint));
    for (int n = 1; n <= 4; ++n) {
        const auto& [name, hint] = names.groups[static_cast<size_t>(n - 1)];
        t.groups[static_cast<size_t>(n - 1)] =
            AddGroupButton(name, QString::fromLatin1(hint), n, [this, n] { GroupStatusClick(n); });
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
    PercentButton = AddToolButton(percentName, QString(), QStyle::SP_FileDialogInfoView, false, std::move(click));
    HintOnHover(PercentButton, std::move(hint));
    AddClosingTools(hotkeyName, QStringLiteral("Hotkeys disabled"));
    return PercentButton;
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
    for (size_t i = 0; i < items.size(); ++i)
        AddMenuItem(groups, items[i].first, QString::fromLatin1(kCaptions[i]), items[i].second);
    AddTimerMenu();
    AddHelpMenu("helpfortavrHVM1", [this] { ToolButton18Click(); });
    if (QAction* help = MenuItem("helpfortavrHVM1")) {
        help->setText(helpCaption);
        help->setToolTip(QStringLiteral("tavrHVM"));
    }
}

void KrlpPanelWindow::FollowSelectionInStatusDialog() {
    // Only the channel status dialog this window opened on its module follows its selection.
    if (module_ && ChnStatCtrlInfo && ChnStatCtrlInfo->GetModule() == module_)
        ChnStatCtrlInfo->SetChannel(static_cast<uint8_t>(ChannelOfSelection()));
}

void KrlpPanelWindow::FormActivate() {
    const int cursor = refreshCursor_;
    ModuleControlWindow::FormActivate();
    refreshCursor_ = cursor;
}

void KrlpPanelWindow::EnableValueEdits(bool enabled) {
    ModuleControlWindow::EnableValueEdits(enabled);
    Ramp->setEnabled(enabled);
}

void KrlpPanelWindow::RampEntered(QLineEdit* field, const QString& text) {
    double x = 0;
    if (module_ && TypedNumber(text, &x)) {
        // Percent of the nominal voltage per second, without a range check.
        module_->SetVramp(FloatCell(x));
        field->setModified(false);
    }
}

// ----- services -------------------------------------------------------------------------------------

void KrlpPanelWindow::ShowModuleStatus(const QString& text) {
    SetLabelColour(StatusLabel1, text.isEmpty() ? QColor(Qt::black) : QColor(Qt::red));
    StatusLabel1->setText(text);
}

QString KrlpPanelWindow::ModuleListName() const {
    if (!module_) return QString();
    if (communicator_) {
        for (const auto& e : communicator_->Entries())
            if (e && e->mod24f == module_) return e->name;
    } else if (const QString name = forms::Forms().ListNameOf(module_); !name.isEmpty()) {
        return name;
    }
    return MBox->currentText();
}

void KrlpPanelWindow::ApplyAccess(bool flash, bool adjustment, bool setup) {
    ShowAccessTools(flash, setup);
    // With the commissioning switch the adjustment button stays as the activation made it.
    if (!Commissioning()) ShowTool(AdjustButton, adjustment);
}

bool KrlpPanelWindow::ServiceSwitch() { return platform::Argument(3) == QLatin1String("qax"); }

uint8_t KrlpPanelWindow::InsertionModeNow() const { return Krlp().GetInsertionMode(); }

bool KrlpPanelWindow::TypedNumber(const QString& text, double* value) {
    const std::optional<double> typed = service::TypedNumber(text);
    if (typed) *value = *typed;
    return typed.has_value();
}

void KrlpPanelWindow::RefuseValue(const QString& text) {
    platform::MessageBox(platform::MessageRequest{text, QStringLiteral("Input value doesn't match!"),
                                                  platform::Buttons::Ok, platform::Icon::None, platform::Answer::Ok});
}

bool KrlpPanelWindow::ChannelSelected() {
    const ModuleInfoRecord info = module_->GetModuleInfo();
    const bool shown = selected_ >= 0 && selected_ < params_.channels && ChannelOfSelection() >= 0;
    if (shown && (info.valid != ValidMark || ChannelOfSelection() < info.channels)) return true;
    platform::MessageBox(platform::MessageRequest{
        QStringLiteral("No channel of %1 is selected: nothing was sent.").arg(ModuleListName()),
        QStringLiteral("Select a channel"), platform::Buttons::Ok, platform::Icon::Warning, platform::Answer::Ok});
    return false;
}

// ----- value entry ----------------------------------------------------------------------------------

bool KrlpPanelWindow::SetVoltageFromText(const QString& text, int panel) {
    if (!module_ || panel < 0 || panel >= params_.channels) return false;
    double x = 0;
    if (!TypedNumber(text, &x)) return false;
    const double value = percentMode_ ? x * module_->GetCountsPerPercent() : x * VoltageUnit();
    OnChannel(ChannelOfPanel(panel), [&] { module_->SetVset(FloatCell(value)); });
    return true;
}

bool KrlpPanelWindow::SetCurrentFromText(const QString& text, int panel) {
    if (!module_ || panel < 0 || panel >= params_.channels) return false;
    double x = 0;
    if (!TypedNumber(text, &x)) return false;
    const double value = percentMode_ ? x * module_->GetCountsPerPercent() : x * CurrentUnit();
    OnChannel(ChannelOfPanel(panel), [&] { module_->SetIset(FloatCell(value)); });
    return true;
}

// ----- channel menus --------------------------------------------------------------------------------

QLineEdit* KrlpPanelWindow::FieldOf(ValueItem item, int panel) const {
    if (panel < 0 || panel >= params_.channels) return nullptr;
    const ChannelPanel* p = Panels[static_cast<size_t>(panel)];
    switch (item) {
    case ValueItem::Voltage: return p->Vset;
    case ValueItem::Current: return p->ITrip;
    case ValueItem::VoltageBound: return p->Vbound;
    case ValueItem::CurrentBound: return p->Ibound;
    }
    return nullptr;
}

void KrlpPanelWindow::Vset1Click() { ValueMenu(ValueItem::Voltage); }
void KrlpPanelWindow::Vbounds2Click() { ValueMenu(ValueItem::VoltageBound); }
void KrlpPanelWindow::Ibounds2Click() { ValueMenu(ValueItem::CurrentBound); }

void KrlpPanelWindow::ValueMenu(ValueItem item) {
    if (!module_ || !ChannelSelected()) return;
    static const char* const kCaptions[] = {"Input a set voltage", "Input a set current",
                                            "Input a bound for the voltage", "Input a bound for the current"};
    const QLineEdit* field = FieldOf(item, selected_);
    const QString proposal = field ? field->text() : QString();
    CHVMod24f* const model = module_;
    // Cancel hands back the proposal, which is then taken like a typed text.
    const QString answer =
        service::NormalizeDecimal(AskForChannel(QString::fromLatin1(kCaptions[static_cast<int>(item)]), proposal));
    if (!StillBound(model)) return;
    const ValueRule rule = RuleOf(item);
    const bool voltage = item == ValueItem::Voltage || item == ValueItem::VoltageBound;
    const bool setValue = item == ValueItem::Voltage || item == ValueItem::Current;
    const bool cls28 = module_->GetDeviceClass() == 28;
    OnChannel(ChannelOfSelection(), [&] {
        double x = 0;
        if (!TypedNumber(answer, &x)) return;
        const double unit = voltage ? VoltageUnit() : CurrentUnit();
        bool accepted = false;
        // The channel's limits as the module gives them now: the model's cells may hold another
        // channel's after an unanswered read.
        if (voltage) {
            const NominalPairCell vnom = module_->ReadVnominal();
            if (!ReadAnswered()) return;
            if (x >= 0) accepted = x * unit <= std::fabs(vnom.first);
            if (!accepted && rule.negativeRange && cls28) {
                const double vneg = module_->ReadVnominalNeg().first;
                if (!ReadAnswered()) return;
                if (vneg <= x * unit) accepted = x * unit <= std::fabs(vnom.first);
            }
        } else {
            const NominalPairCell inom = module_->ReadInominal();
            if (!ReadAnswered()) return;
            accepted = 0 <= x && x <= NominalInDisplayUnit(inom.second, Formatter().GetCurrentExponent(ResolutionClass()));
        }
        if (!accepted && rule.secondTest) {
            double shown = 0;
            if (!TypedNumber(service::NormalizeDecimal(proposal), &shown)) return;
            accepted = x < shown && (!rule.secondTestNonNegative || x >= 0);
        }
        const bool percent = setValue && percentMode_;
        if (!accepted && !(percent && rule.percent == PercentCheck::Ignored)) {
            RejectInput(answer);
            return;
        }
        const ValueCellF cell = FloatCell(percent ? x * module_->GetCountsPerPercent() : x * unit);
        switch (item) {
        case ValueItem::Voltage: module_->SetVset(cell); break;
        case ValueItem::Current: module_->SetIset(cell); break;
        case ValueItem::VoltageBound: module_->SetVbounds(cell); break;
        case ValueItem::CurrentBound: module_->SetIbounds(cell); break;
        }
    });
}

void KrlpPanelWindow::SelectChannelMenu() {
    if (!module_) return;
    if (selected_ > 15) selected_ = 0;
    const int previous = selected_;
    const qlonglong typed = AskChannelNumber(true);
    if (module_) TakeTypedChannel(typed, module_->ReadModuleInfo().channels, previous);
}

void KrlpPanelWindow::SwitchSelected(uint16_t bit, bool set) {
    if (!module_ || !ChannelSelected()) return;
    OnChannel(ChannelOfSelection(), [&] {
        ValueCell16 control = module_->ReadChannelControl();
        // A word the module did not give is not written back: the cache may be another channel's.
        if (!ReadAnswered()) return;
        control.value = static_cast<uint16_t>(set ? control.value | bit : control.value & ~bit);
        CopyTimeText(control.time, NoDelayTimeText);
        module_->SetChannelControl(control);
    });
}

// ----- module menus ---------------------------------------------------------------------------------

bool KrlpPanelWindow::LongMasks() {
    // Channels 16 to 31 are reached only by the 32-bit forms.
    return module_->GetDeviceClass() != 29 && module_->ReadModuleInfo().channels > 16;
}

void KrlpPanelWindow::AllChannelsOn(bool on) {
    if (!module_) return;
    if (LongMasks()) module_->SetChannelOnMaskLong(on ? 0xFFFFFFFFu : 0u);
    else module_->SetChannelOnMask(on ? 0xFFFF : 0x0000);
}

void KrlpPanelWindow::AllChannelsEmergency(bool set) {
    if (!module_) return;
    if (LongMasks()) module_->SetEmergencyMaskLong(set ? 0xFFFFFFFFu : 0u);
    else module_->SetEmergencyMask(set ? 0xFFFF : 0x0000);
}

void KrlpPanelWindow::GeneralValue(GeneralItem item, const QString& offered) {
    if (!module_) return;
    CHVMod24f* const model = module_;
    QString typed;
    if (!QueryForModule(item == GeneralItem::Voltage ? QStringLiteral("Input the set voltage for all channels ")
                                                     : QStringLiteral("Input the set current for all channels "),
                        offered, &typed) ||
        !StillBound(model))
        return;
    double x = 0;
    if (!TypedNumber(typed, &x)) return;
    limitUnanswered_ = false;
    const bool within = GeneralCheck(item, x);
    if (!StillBound(model)) return;
    if (limitUnanswered_) {
        AnsweredOrTold(CommIgnored);  // nothing was written
        return;
    }
    if (!within) {
        RefuseValue(typed);
        return;
    }
    const double unit = item == GeneralItem::Voltage ? VoltageUnit() : CurrentUnit();
    const ValueCellF cell = FloatCell(percentMode_ ? x * module_->GetCountsPerPercent() : x * unit);
    if (item == GeneralItem::Voltage) module_->SetVsetGeneral(cell);
    else module_->SetIsetGeneral(cell);
}

bool KrlpPanelWindow::EveryChannel(const std::function<bool(double vnom, double inom)>& test) {
    CHVMod24f* model = module_;
    const uint8_t saved = model->GetChannel();
    // The channel count once: the identity is three requests.
    const int channels = model->ReadModuleInfo().channels;
    bool passed = true;
    for (int ch = 0; passed && module_ == model && ch < channels; ++ch) {
        model->SelectChannel(static_cast<uint8_t>(ch));
        const NominalPairCell vnom = model->ReadVnominal();
        const NominalPairCell inom = model->ReadInominal();
        // A channel whose nominal values did not come checks nothing: refused.
        if (vnom.valid != ValidMark || inom.valid != ValidMark) {
            limitUnanswered_ = true;
            passed = false;
        } else {
            passed = test(std::fabs(vnom.first), inom.second);
        }
    }
    if (module_ == model) model->SelectChannel(saved);
    return passed;
}

void KrlpPanelWindow::RampMenu(bool current, const QString& caption, const QString& prompt, const QString& offered,
                               double limit) {
    if (!module_) return;
    CHVMod24f* const model = module_;
    const QString answer = platform::InputBox(caption, prompt, offered);
    if (!StillBound(model)) return;
    double x = 0;
    if (!TypedNumber(answer, &x)) return;
    if (x < 0 || x > limit) {
        RejectInput(answer);
        return;
    }
    // Percent of the nominal value per second, for the whole module.
    if (current) module_->SetIramp(FloatCell(x));
    else module_->SetVramp(FloatCell(x));
}

void KrlpPanelWindow::OpenGroupDialog(GroupDialog* dialog) {
    if (!module_ || !dialog || percentMode_ || !GroupDialogsOpen(InsertionModeNow())) return;
    dialog->SetModule(module_);
    dialog->show();
    dialog->raise();
}

// ----- group status words ---------------------------------------------------------------------------

void KrlpPanelWindow::ShowGroupStatus(int n) {
    if (!module_ || n < 1 || n > 4) return;
    ShowGroupWord(n, ReadGroupWord(n));
}

uint16_t KrlpPanelWindow::ReadGroupWord(int n) {
    switch (n) {
    case 1: return module_->ReadGroupStatus1();
    case 2: return module_->ReadGroupStatus2();
    case 3: return module_->ReadGroupStatus3();
    default: return GroupWordOf(4).inhibit ? module_->ReadGroupStatusInhibit() : module_->ReadGroupStatus4();
    }
}

void KrlpPanelWindow::WriteGroupWord(int n, uint16_t word) {
    switch (n) {
    case 1: return module_->SetGroupStatus1(word);
    case 2: return module_->SetGroupStatus2(word);
    case 3: return module_->SetGroupStatus3(word);
    default: return GroupWordOf(4).inhibit ? module_->SetGroupStatusInhibit(word) : module_->SetGroupStatus4(word);
    }
}

void KrlpPanelWindow::GroupStatusClick(int n) {
    if (!module_ || n < 1 || n > 4) return;
    const GroupWordSpec& g = GroupWordOf(n);
    const int items = g.items ? g.items : module_->ReadModuleInfo().channels;
    if (Commissioning()) {
        StatusLabel1->clear();
        const uint16_t word = ReadGroupWord(n);
        if (!ReadAnswered()) return;
        WriteGroupWord(n, word);  // every bit that was set is reset in the module
        ShowGroupWord(n, word);
        return;
    }
    if (const std::optional<uint16_t> word =
            AskGroupWord(n, QString::fromLatin1(g.boxCaption), QString::fromLatin1(g.dialogCaption), items))
        WriteGroupWord(n, *word);
}

// ----- toggles --------------------------------------------------------------------------------------

void KrlpPanelWindow::SetToolImage(QToolButton* button, int image) {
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

bool KrlpPanelWindow::KillOn(bool statusWordRule) {
    const int cls = module_->GetDeviceClass();
    if (statusWordRule && ((cls >= 30 && cls <= 32) || (cls >= 35 && cls <= 37)))
        return (module_->ReadModuleStatus() & 0x8000) != 0;
    return module_->ReadKillEnable() != 0;
}

void KrlpPanelWindow::KillClick(QToolButton* button, int imageOff, int imageOn) {
    if (!module_) return;
    module_->ReadModuleControl();
    const bool on = module_->ReadKillEnable() != 0;
    if (!ReadAnswered()) return;
    module_->SetKillEnable(on ? 0 : 1);
    SetToolImage(button, on ? imageOff : imageOn);
}

void KrlpPanelWindow::KillHint(QToolButton* button, int imageOff, int imageOn, bool statusWordRule) {
    if (!module_) return;
    const bool on = KillOn(statusWordRule);
    button->setToolTip(on ? QStringLiteral("Kill enable!") : QStringLiteral("Kill disable!"));
    SetToolImage(button, on ? imageOn : imageOff);
}

void KrlpPanelWindow::AdjustmentClick() {
    if (!module_) return;
    module_->ReadModuleControl();
    const bool on = module_->ReadAdjustment() != 0;
    if (ReadAnswered()) module_->SetAdjustment(on ? 0 : 1);
}

void KrlpPanelWindow::AdjustmentHint(QToolButton* button) {
    if (module_)
        button->setToolTip(module_->ReadAdjustment() ? QStringLiteral("Adjust is true!")
                                                     : QStringLiteral("Adjust is false!"));
}

void KrlpPanelWindow::PercentClick() {
    if (!module_) return;
    uint8_t message[9] = {2, 0xE0, 0x04};
    if (!percentMode_ && ServiceSwitch()) {
        percentMode_ = 1;
        module_->ReadModuleInfo();
        // The final-calibration mode of the module with this serial number.
        const uint32_t s = module_->GetSerialNumber();
        const uint8_t calibration[9] = {6,
                                        0xE0,
                                        0x03,
                                        0x00,
                                        static_cast<uint8_t>(s >> 16),
                                        static_cast<uint8_t>(s >> 8),
                                        static_cast<uint8_t>(s)};
        std::copy(std::begin(calibration), std::end(calibration), message);
    } else {
        percentMode_ = 0;
    }
    nmt_.SendService(message);
    PercentHint(PercentButton);
}

void KrlpPanelWindow::PercentHint(QToolButton* button) {
    if (!button) return;
    button->setToolTip(percentMode_
                           ? QStringLiteral("Mode final calibration: Values of Vset, Iset, Vmeas and Imeas in percent!")
                           : QStringLiteral("Mode normal resp. test: Real values of Vset, Iset, Vmeas and Imeas!"));
}

void KrlpPanelWindow::PwmCalibrationClick(QToolButton* button) {
    if (!module_) return;
    const bool on = module_->ReadPwmCalibration() != 0;
    if (!ReadAnswered()) return;
    if (on) {
        module_->SetPwmCalibration(0);
        button->setToolTip(QStringLiteral("Calibration PWM false"));
        return;
    }
    bool taken = false;
    for (int attempt = 0; attempt < 10 && !taken && module_; ++attempt) {
        module_->SetPwmCalibration(1);
        platform::WaitMs(100);
        taken = module_ && module_->ReadPwmCalibration() != 0;
    }
    button->setToolTip(taken ? QStringLiteral("Calibration PWM true") : QStringLiteral("Calibration PWM false"));
    if (!taken)
        platform::MessageBox(platform::MessageRequest{
            QStringLiteral("%1 did not take the PWM calibration after 10 tries.").arg(ModuleListName()),
            QStringLiteral("Calibration PWM false"), platform::Buttons::Ok, platform::Icon::Warning,
            platform::Answer::Ok});
}

void KrlpPanelWindow::PwmCalibrationHint(QToolButton* button) {
    if (module_)
        button->setToolTip(module_->ReadPwmCalibration() ? QStringLiteral("Clibration PWM true")
                                                         : QStringLiteral("Clibration PWM false"));
}

// ----- service dialogs and doors --------------------------------------------------------------------

void KrlpPanelWindow::ToolButton9Click() {
    if (!module_ || !Supplies) return;
    // The nominal voltage of the channel the refresh handled last, in whole volts.
    const double vnom = std::trunc(module_->ReadVnominal().first);
    Supplies->SetModule(module_, which_);
    Supplies->SetModuleInfo(static_cast<int16_t>(std::clamp(vnom, -32768.0, 32767.0)), module_->GetDeviceClass());
    Supplies->show();
    Supplies->raise();
}

void KrlpPanelWindow::ToolButton17Click() {
    if (!module_ || !KPZFlash) return;
    TimerHVChRefresh->SetEnabled(false);
    {
        // No log-on scan and no status reading meanwhile; the map is painted from cached status.
        const models::MainTimersPause pause(models::LogOnAndStatus);
        KPZFlash->SetInBootLoader(0);
        KPZFlash->SetModuleId(static_cast<uint16_t>(module_->GetModuleCanId()));
        KPZFlash->SetCommunicator(communicator_);
        const forms::RegistryBusyHold busy;
        RunModal(KPZFlash);
    }
    TimerHVChRefresh->SetEnabled(true);
}

void KrlpPanelWindow::ToolButton19Click() {
    if (!module_ || !Config) return;
    Config->SetModule(module_, which_, TimerHVChRefresh);
    Config->SetDeviceClass(module_->GetDeviceClass());
    Config->show();
    Config->raise();
}

void KrlpPanelWindow::SaveAllClick() {
    if (!module_) return;
    const uint16_t control = module_->ReadModuleControl();
    if (!ReadAnswered() || (control & 0x8000)) return;
    RunEepromSave([this] {
        if (module_) module_->ReadModuleControl();
    });
}

void KrlpPanelWindow::HardwareLimits() {
    if (!module_ || !HWLim) return;
    HWLim->SetModule(module_, which_);
    HWLim->SetDeviceClass(module_->GetDeviceClass());
    HWLim->SetChannel(static_cast<uint8_t>(selected_));
    RunModal(HWLim);
}

void KrlpPanelWindow::AdcDialog() {
    if (!module_ || !ADCSPS) return;
    ADCSPS->SetModule(module_);
    RunModal(ADCSPS);
}

void KrlpPanelWindow::ChannelStatusDialog() {
    if (!module_ || !ChnStatCtrlInfo || percentMode_ || InsertionModeNow() != 0) return;
    ChnStatCtrlInfo->SetModule(module_, which_);
    ChnStatCtrlInfo->SetChannel(static_cast<uint8_t>(ChannelOfSelection()));
    ChnStatCtrlInfo->show();
    ChnStatCtrlInfo->raise();
}

void KrlpPanelWindow::ModuleStatusDialog(bool class60Window) {
    if (!module_) return;
    QDialog* dialog = class60Window ? static_cast<QDialog*>(frmModuleStatusQ580M7) : ModStatCtrlInfo;
    if (!dialog) return;
    if (class60Window) frmModuleStatusQ580M7->SetModule(module_, which_);
    else ModStatCtrlInfo->SetModule(module_, which_);
    dialog->show();
    dialog->raise();
}

void KrlpPanelWindow::DeviceInformation(const QString& label) {
    if (!module_) return;
    const ModuleInfoRecord info = module_->ReadModuleInfo();
    if (label.isEmpty()) {
        platform::MessageBox(AddressText(), QStringLiteral("Device information of HV module"), platform::Buttons::Ok);
        return;
    }
    ShowDeviceInformationLabelled(info, label);
}

void KrlpPanelWindow::ResetModuleEvents() {
    if (!module_) return;
    module_->ResetModuleEvents();
    ShowModuleStatus(QString());
}

void KrlpPanelWindow::RenameLabel(int panel, const QString& prompt) {
    if (!module_ || panel < 0 || panel >= params_.channels) return;
    if (!platform::MatchesAccessCode(QStringLiteral("WindowSetup"), password_)) return;
    RenameChannel(panel, prompt);
}

void KrlpPanelWindow::BoundsChooser() {
    if (module_) RunBoundsChooser(module_->GetDeviceClass(), [this] { Vbounds2Click(); }, [this] { Ibounds2Click(); });
}

// ----- the refresh ----------------------------------------------------------------------------------

QString KrlpPanelWindow::VoltageText(double volts, double vnom) const {
    return Formatter().FormatValue('V', vnom, volts, ResolutionClass());
}

QString KrlpPanelWindow::CurrentText(double amperes, double inom) const {
    return Formatter().FormatValue('C', inom, amperes, ResolutionClass());
}

QString KrlpPanelWindow::PercentText(double value, double counts) {
    return service::GeneralText(counts != 0 ? value / counts : value);
}

bool KrlpPanelWindow::Typing(const QLineEdit* edit) const { return !HotkeysOn() && edit->isModified(); }

void KrlpPanelWindow::ShowTyped(QLineEdit* edit, const QString& text) {
    ChannelPanel::ShowValue(edit, text, !HotkeysOn());
}

void KrlpPanelWindow::ShowPanel(int panel) {
    if (panel < 0 || panel >= params_.channels) return;
    ChannelPanel* p = Panels[static_cast<size_t>(panel)];
    if (p->isHidden()) p->show();
    p->setEnabled(true);
}

void KrlpPanelWindow::HidePanelsFrom(int first) {
    for (int i = std::max(first, 0); i < params_.channels; ++i) {
        ChannelPanel* p = Panels[static_cast<size_t>(i)];
        if (!p->isHidden()) p->hide();
        p->setEnabled(false);
    }
}

void KrlpPanelWindow::RefreshValues(ChannelPanel* p, CHVMod24f* m, int panel, int channel, int count, double vnom,
                                    double inom, const ValueRefresh& rule) {
    const double setCount = m->GetCountsPerPercent();
    const double displayCount = CHVMod24f::GetDisplayCountsPerPercent();
    if (!Typing(p->Vset)) {
        const ValueCellF vset = m->ReadVset();
        if (vset.valid == ValidMark)
            ShowTyped(p->Vset, percentMode_ ? PercentText(vset.value, setCount) : VoltageText(vset.value, vnom));
    }
    const ValueCellF vmeas = m->ReadVmeas();
    if (vmeas.valid == ValidMark)
        ChannelPanel::ShowValue(
            p->Vmeas, percentMode_ ? PercentText(vmeas.value, displayCount) : VoltageText(vmeas.value, vnom),
            false);
    if (channel == 0) recordLine_.clear();
    RecordField(p->Vmeas->text(), vmeas.time);
    const auto showVbound = [&](const ValueCellF& bound) {
        if (bound.valid == ValidMark) ChannelPanel::ShowValue(p->Vbound, VoltageText(bound.value, vnom), false);
    };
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
            ShowTyped(p->ITrip, percentMode_ ? PercentText(iset.value, counts) : CurrentText(iset.value, inom));
    }
    ShowMeasuredCurrent(p, m, panel, channel, inom);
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

void KrlpPanelWindow::ShowMeasuredCurrent(ChannelPanel* p, CHVMod24f* m, int, int, double inom) {
    const ValueCellF imeas = m->ReadImeas();
    if (imeas.valid == ValidMark)
        ChannelPanel::ShowValue(p->Imeas,
                                percentMode_ ? PercentText(imeas.value, CHVMod24f::GetDisplayCountsPerPercent())
                                             : CurrentText(imeas.value, inom),
                                false);
    RecordField(p->Imeas->text(), imeas.time);
}

void KrlpPanelWindow::ShowSafetyLoop() {
    const uint16_t status = module_->ReadModuleStatus();
    SafetyL->setText((status & 0x0400) ? QStringLiteral("Safety loop is closed")
                                       : QStringLiteral("Safety loop is open"));
}
