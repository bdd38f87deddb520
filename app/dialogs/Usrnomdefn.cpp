/*
 * Reads the factory and user nominal values of each channel of a module, lists them side by side
 * and writes new user values. The first activation after showing moves the module to a working
 * identifier, which reads and writes then use; hiding the dialog undoes this. Parameter indexes
 * are derived from a list file and, for some device classes, from a table base the module reports.
 * The lists, factory_ and user_ run parallel, one entry per channel, and Refresh fills them
 * together. The module can be released during a wait or a question, so module_ is tested again
 * after those.
 */
#include "dialogs/Usrnomdefn.h"

#include "dialogs/EditUpDown.h"
#include "dialogs/ServiceTarget.h"
#include "models/CHVMod24f.h"
#include "platform/Clock.h"
#include "platform/OperatorDialogs.h"
#include "platform/Paths.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

TuserDefinition* userDefinition = nullptr;

namespace {

constexpr uint16_t kAddress63 = 0x3F8;  // module identifier of module address 63
constexpr int kDirectStride = 14;       // parameters per channel, indexes from the list
constexpr int kTableStride = 56;        // parameters per channel, indexes from the module's table
constexpr int kSettleMs = 500;
constexpr int kRestartMs = 5000;
// Indexed by Value, as bases_ is, so the order has to match that enumeration.
const char* const kBaseNames[] = {"FVNominal0", "FINominal0", "UVNominal0", "UINominal0"};
const QString kMultiText = QStringLiteral("&Multi selection");    // shown while one line is chosen
const QString kSingleText = QStringLiteral("&Single selection");  // shown while several may be

// Device classes whose parameter indexes follow from the list alone; the others keep a table whose
// base the module tells (integer parameter of the list's index).
bool DirectIndexes(uint8_t k) { return k == 27 || k == 38 || k == 39 || k == 40 || k == 41 || k == 70; }
// Device classes that take the user values by messages of their own, without a limit.
bool OwnMessages(uint8_t k) { return k == 40 || k == 41; }

QString VoltageText(double v) { return service::PatternText(v, 0, 2); }  // "####.00"
// Rounds to five decimals before formatting: 0.0123456 becomes 0.01235, then the pattern cuts it
// to the wanted digits.
QString CurrentText(double a, int decimals) { return service::PatternText(std::round(a * 1e5) / 1e5, 0, decimals); }

// Byte 0 holds the length, the data follow and the rest stays zero: {0xE0, 0x00} is sent as 2,
// 0xE0, 0x00 and six zeros. The buffer has room for at most eight data bytes, and the length is
// not checked here.
void SendService(CHVModIOStd& sender, std::initializer_list<uint8_t> bytes) {
    uint8_t message[9] = {static_cast<uint8_t>(bytes.size())};
    std::copy(bytes.begin(), bytes.end(), message + 1);
    sender.SendService(message);
}

}  // namespace

TuserDefinition::TuserDefinition(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("userDefinition"));
    setWindowTitle(QStringLiteral("Definition of the user for the nominal values"));

    auto edit = [this](const char* name, bool enabled) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setEnabled(enabled);
        return e;
    };
    ChnEdt = edit("ChnEdt", true);
    // The range 0 to 15 holds until FormActivate sets the maximum from the channel count of the
    // module.
    ChnUpDwn = new EditUpDown(ChnEdt, 0, 15, this);
    ChnUpDwn->setObjectName(QStringLiteral("ChnUpDwn"));
    ChnUpDwn->SetPosition(0);
    HwNomVltgEdt = edit("HwNomVltgEdt", false);
    HwNomCrntEdt = edit("HwNomCrntEdt", false);
    SwNomVltgEdt = edit("SwNomVltgEdt", true);
    SwNomCrntEdt = edit("SwNomCrntEdt", true);
    FactListBox = new QListWidget(this);
    FactListBox->setObjectName(QStringLiteral("FactListBox"));
    UserListBox = new QListWidget(this);
    UserListBox->setObjectName(QStringLiteral("UserListBox"));
    Button1 = service::MakeButton(this, QStringLiteral("User &settings"), "Button1", [this] { Button1Click(); });
    RfrBtn = service::MakeButton(this, QStringLiteral("&Refresh"), "RfrBtn", [this] { RfrBtnClick(); });
    SelBtn = service::MakeButton(this, kMultiText, "SelBtn", [this] { SelBtnClick(); });
    Button2 = service::MakeButton(this, QStringLiteral("&Restart && Close"), "Button2", [this] { Button2Click(); });
    PosHint = new QLabel(QStringLiteral("Channel 0 left position"), this);
    PosHint->setObjectName(QStringLiteral("PosHint"));
    PosHint->setVisible(false);

    // The lists report clicks, not row changes. A handler can therefore move the row in the other
    // list without setting off that list's handler.
    connect(ChnUpDwn, &EditUpDown::Clicked, this, [this] { ChnUpDwnClick(); });
    connect(FactListBox, &QListWidget::itemClicked, this, [this] { FactListBoxClick(); });
    connect(UserListBox, &QListWidget::itemClicked, this, [this] { UserListBoxClick(); });

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Channel  "), this), 0, 0);
    grid->addWidget(ChnEdt, 0, 1);
    grid->addWidget(ChnUpDwn, 0, 2);
    grid->addWidget(PosHint, 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("Hardware nominal voltage"), this), 1, 0);
    grid->addWidget(HwNomVltgEdt, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Virtual nominal voltage  "), this), 1, 3);
    grid->addWidget(SwNomVltgEdt, 1, 4);
    grid->addWidget(new QLabel(QStringLiteral("Hardware nominal current"), this), 2, 0);
    grid->addWidget(HwNomCrntEdt, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Virtual nominal current   "), this), 2, 3);
    grid->addWidget(SwNomCrntEdt, 2, 4);
    grid->addWidget(new QLabel(QStringLiteral("Factory settings"), this), 3, 0);
    grid->addWidget(new QLabel(QStringLiteral("User settings"), this), 3, 3);
    grid->addWidget(FactListBox, 4, 0, 1, 3);
    grid->addWidget(UserListBox, 4, 3, 1, 2);
    grid->addWidget(Button1, 5, 0);
    grid->addWidget(RfrBtn, 5, 1);
    grid->addWidget(SelBtn, 5, 3);
    grid->addWidget(Button2, 5, 4);

    LoadIndexList();
}

// A name missing from the file leaves its base empty, which ParameterIndex and WriteUserValue test
// for. Clearing listReported_ lets the bad lines of a newly read file be reported once.
void TuserDefinition::LoadIndexList() {
    parameters_ = ReadIndexList(platform::SettingsFilePath(QStringLiteral("IndexList.txt")));
    for (int v = 0; v < 4; ++v) bases_[v] = parameters_.IndexOf(QString::fromLatin1(kBaseNames[v]));
    listReported_ = false;
}

// Activation also comes when the focus returns from another window; FormActivate itself sees to it
// that the setup runs once per showing.
bool TuserDefinition::event(QEvent* e) {
    const bool handled = QDialog::event(e);
    if (e->type() == QEvent::WindowActivate) FormActivate();
    return handled;
}

void TuserDefinition::hideEvent(QHideEvent* e) {
    FormClose();
    QDialog::hideEvent(e);
}

// Asked of the model at each call and not kept, because FormActivate and FormClose change the
// identifier.
uint32_t TuserDefinition::RequestId() const { return module_ ? module_->GetModuleCanId() : 0; }

// The button text is the sole record of the selection mode, so changing the text elsewhere would
// change how Button1Click picks its channels.
bool TuserDefinition::MultiSelection() const { return SelBtn->text() == kSingleText; }

// With a list base of 100 and channel 3, the direct classes give 100 + 14 * 3 = 142. For the
// others 100 is the parameter that holds the table base; if the module answers 2000, the index is
// 2000 + 56 * 3 = 2168. No index results without a list entry, a module or an answer.
std::optional<uint16_t> TuserDefinition::ParameterIndex(Value value, int channel, bool forWrite) const {
    const std::optional<uint16_t> base = Base(value);
    if (!base || !module_) return std::nullopt;
    int64_t index = 0;
    if (DirectIndexes(module_->GetDeviceClass())) {
        index = int64_t(*base) + int64_t(kDirectStride) * channel;
    } else {
        // The module's table base: a parameter index is never made from a base it did not give.
        std::optional<uint16_t> table;
        if (forWrite) {
            table = module_->ReadTableBase(*base);
        } else {
            bool answered = false;
            const uint16_t a = ReadIndexedInteger(RequestId(), *base, &answered);
            if (answered) table = a;
        }
        if (!table) return std::nullopt;
        index = int64_t(*table) + int64_t(kTableStride) * channel;
    }
    // The sum is formed in 64 bits so that this test can see an overflow: 65500 + 14 * 3 = 65542
    // is refused instead of wrapping to index 6.
    if (index > 0xFFFF) return std::nullopt;
    return static_cast<uint16_t>(index);
}

// An empty result covers a missing index as well as a missing value; callers that show it put 0 in
// its place.
std::optional<float> TuserDefinition::ReadValue(Value value, int channel) const {
    const std::optional<uint16_t> index = ParameterIndex(value, channel);
    if (!index) return std::nullopt;
    // The value stays NaN without an answer; a NaN the module gives is no value either.
    float v = std::numeric_limits<float>::quiet_NaN();
    ReadIndexedParameter(&v, RequestId(), *index);
    if (std::isnan(v)) return std::nullopt;
    return v;
}

void TuserDefinition::TellNotWritten(const QString& why) const {
    platform::MessageBox(platform::MessageRequest{why + QStringLiteral(": the user values are not written."),
                                                  QStringLiteral("Error"), platform::Buttons::Ok, platform::Icon::Error,
                                                  platform::Answer::Ok});
}

// Needs a bound module. True means that the message went out, not that the module took the value;
// Button1Click rereads the lists for that. Classes 40 and 41 need no index here, although their
// values are read by index.
bool TuserDefinition::WriteUserValue(Value value, int channel, float v) const {
    if (OwnMessages(module_->GetDeviceClass())) {
        SetUserNominal(RequestId(), value == UserVoltage ? UserNominal::Voltage : UserNominal::Current,
                       static_cast<uint8_t>(channel), v);
        return true;
    }
    // Without its place in the parameter list a user value would land on whatever index 0 holds.
    if (!Base(value)) {
        TellNotWritten(QStringLiteral("%1 is missing in %2")
                           .arg(QString::fromLatin1(kBaseNames[value]),
                                platform::SettingsFilePath(QStringLiteral("IndexList.txt"))));
        return false;
    }
    const std::optional<uint16_t> index = ParameterIndex(value, channel, true);
    // No message is shown in this case, and the caller ends its run on false.
    if (!module_) return false;  // released while the question was open
    if (!index) {
        // The communication state selects the wording: if it is good, the missing index is put
        // down to overflow, otherwise to the missing table base.
        TellNotWritten(module_->GetCommState() == CommOk
                           ? QStringLiteral("The parameter index of %1 of channel %2 lies beyond 65535")
                                 .arg(QString::fromLatin1(kBaseNames[value]))
                                 .arg(channel)
                           : QStringLiteral("The module did not tell the table of %1")
                                 .arg(QString::fromLatin1(kBaseNames[value])));
        return false;
    }
    SetIndexedParameter(nullptr, RequestId(), *index, v);
    return true;
}

void TuserDefinition::FormActivate() {
    if (!module_ || addressed_) return;  // once per showing
    if (!listReported_) {
        // Set before the box opens, because closing the box activates this window again and would
        // repeat the report.
        listReported_ = true;
        if (!parameters_.badLines.empty()) {
            QStringList numbers;
            for (int n : parameters_.badLines) numbers << QString::number(n);
            platform::MessageBox(platform::MessageRequest{
                QStringLiteral("%1: line %2 is not a name, a tab and an index from 0 to 65535 and was skipped.")
                    .arg(platform::SettingsFilePath(QStringLiteral("IndexList.txt")), numbers.join(QStringLiteral(", "))),
                QStringLiteral("Error"), platform::Buttons::Ok, platform::Icon::Warning, platform::Answer::Ok});
        }
    }
    // Module data and serial number are read while the module still has its own identifier.
    const ModuleInfoRecord info = module_->ReadModuleInfo();
    const uint32_t serial = module_->GetSerialNumber();
    // 16 channels give a maximum of 15. A count of 0 also gives 0, so channel 0 stays selectable.
    ChnUpDwn->SetMax(std::max(int(info.channels) - 1, 0));
    ChnUpDwn->SetPosition(0);

    // Kept for FormClose and so taken before SetModuleId replaces it. The mask clears bit 0 and
    // the bits above 10: 0x3F9 is kept as 0x3F8.
    ownIdentifier_ = static_cast<uint16_t>(module_->GetModuleCanId() & 0x07FE);
    // Set before the messages and the waiting in Refresh, so that a further activation meanwhile
    // does not start the setup again and store the working identifier as the module's own.
    addressed_ = true;
    module_->SetModuleId(kAddress63);
    // The serial number goes out as three bytes, highest first: 471234 is 0x0730C2 and is sent as
    // 0x07, 0x30, 0xC2. Bits above 23 are dropped.
    SendService(sender_, {0xE0, 0x04, 0x00, static_cast<uint8_t>(serial >> 16), static_cast<uint8_t>(serial >> 8),
                          static_cast<uint8_t>(serial)});
    setWindowTitle(QStringLiteral("User definitions of the nominal values for the device ") +
                   QString::fromLatin1(info.serial));
    Refresh();
    SelectLine(0);
    ShowUserLine(0);
}

// Waits before reading, then rebuilds both lists and both vectors from the module. Clearing the
// lists also loses their selection, which callers restore through SelectLine.
void TuserDefinition::Refresh() {
    platform::WaitMs(kSettleMs);
    FactListBox->clear();
    UserListBox->clear();
    factory_.clear();
    user_.clear();
    if (!module_) return;
    const auto pair = [this](Value voltage, Value current, int c) {
        const std::optional<float> v = ReadValue(voltage, c);
        const std::optional<float> i = ReadValue(current, c);
        // A value that did not come is listed as 0, but answered stays false unless both came.
        // That tells Button1Click a real limit of 0 from an unknown one.
        return Pair{v.value_or(0.0f), i.value_or(0.0f), v && i};
    };
    for (int c = 0; c <= ChnUpDwn->Max(); ++c) {
        factory_.push_back(pair(FactoryVoltage, FactoryCurrent, c));
        user_.push_back(pair(UserVoltage, UserCurrent, c));
        const auto line = [c](const Pair& p) {
            // The channel has two digits with a leading zero, so channel 3 reads VNom03 and
            // INom03.
            return QStringLiteral("VNom%1 %2    INom%1 %3")
                .arg(c, 2, 10, QLatin1Char('0'))
                .arg(VoltageText(p.voltage), CurrentText(p.current, 4));
        };
        FactListBox->addItem(line(factory_.back()));
        UserListBox->addItem(line(user_.back()));
    }
    // The typed channel counts if it is a number within the list, otherwise the position of the
    // up-down. The hardware fields alone are refreshed, so user values being typed are not
    // overwritten.
    int64_t c = 0;
    if (!service::ParseInteger(ChnEdt->text(), &c) || c < 0 || c >= static_cast<int64_t>(factory_.size()))
        c = ChnUpDwn->Position();
    if (c < static_cast<int64_t>(factory_.size())) {
        HwNomVltgEdt->setText(VoltageText(factory_[static_cast<size_t>(c)].voltage));
        HwNomCrntEdt->setText(CurrentText(factory_[static_cast<size_t>(c)].current, 4));
    }
    PosHint->setVisible(OwnMessages(module_->GetDeviceClass()));
}

void TuserDefinition::RfrBtnClick() { Refresh(); }

// An index outside a list, such as the -1 of an empty selection, leaves that list as it is.
void TuserDefinition::SelectLine(int index) {
    for (QListWidget* list : {FactListBox, UserListBox})
        if (index >= 0 && index < list->count()) list->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
}

// Takes the values from the last Refresh and causes no bus traffic.
void TuserDefinition::ShowUserLine(int index) {
    if (index < 0 || index >= static_cast<int>(user_.size())) return;
    SwNomVltgEdt->setText(VoltageText(user_[static_cast<size_t>(index)].voltage));
    SwNomCrntEdt->setText(CurrentText(user_[static_cast<size_t>(index)].current, 4));
}

// Collects the target channels first, then writes voltage and current for each, waiting after each
// write, and finally rereads the lists to show what the module holds.
void TuserDefinition::Button1Click() {
    if (!module_) return;
    // Both values are taken before anything is written.
    const std::optional<float> uv = service::TypedFloat(SwNomVltgEdt->text());
    if (!uv) return;
    const std::optional<float> ui = service::TypedFloat(SwNomCrntEdt->text());
    if (!ui) return;
    struct Target {
        int channel;
        int factoryLine;
    };
    std::vector<Target> targets;
    if (MultiSelection()) {
        // In multi selection the typed channel is ignored; each selected line is both the channel
        // and the line of its limit.
        for (int q = 0; q < UserListBox->count(); ++q)
            if (UserListBox->item(q)->isSelected()) targets.push_back({q, q});
    } else {
        const std::optional<int64_t> c = service::TypedInteger(ChnEdt->text());
        if (!c) return;
        if (*c < 0 || *c >= static_cast<int64_t>(factory_.size())) {
            service::RejectInput(ChnEdt->text());
            return;
        }
        // The limit comes from the line selected in the factory list, or from the channel's own
        // line if none is selected.
        const int line = FactListBox->currentRow();
        targets.push_back({static_cast<int>(*c), line >= 0 ? line : static_cast<int>(*c)});
    }
    const bool limited = !OwnMessages(module_->GetDeviceClass());
    for (const Target& t : targets) {
        const Pair limit = t.factoryLine < static_cast<int>(factory_.size()) ? factory_[static_cast<size_t>(t.factoryLine)]
                                                                              : Pair{};
        if (limited && !limit.answered) {
            // A limit the module did not give checks nothing.
            TellNotWritten(QStringLiteral("The factory values of channel %1 are not known").arg(t.factoryLine));
            return;
        }
        // Above the factory value a user value is left out (classes 40 and 41 have no such limit).
        if (!(limited && *uv > limit.voltage)) {
            // A failed write ends the run at once. Channels written before it keep their new
            // values.
            if (!WriteUserValue(UserVoltage, t.channel, *uv)) return;
            platform::WaitMs(kSettleMs);
        }
        if (!module_) return;
        // Voltage and current are judged separately. With a factory current of 0.01 A, 0.01 is
        // written and 0.02 is left out, even if the voltage of the same channel was written.
        if (!(limited && *ui > limit.current)) {
            if (!WriteUserValue(UserCurrent, t.channel, *ui)) return;
            platform::WaitMs(kSettleMs);
        }
        if (!module_) return;
    }
    // Remembered before Refresh clears the list and with it the current row.
    const int remembered = UserListBox->currentRow();
    Refresh();
    Refresh();
    SelectLine(remembered);
}

// Unlike a click in a list, this reads the two user values afresh from the module; user_ keeps
// what the last Refresh found. The current is shown with three decimals here, four elsewhere.
void TuserDefinition::ChnUpDwnClick() {
    const int p = ChnUpDwn->Position();
    SelectLine(p);
    if (!module_) return;
    SwNomVltgEdt->setText(VoltageText(ReadValue(UserVoltage, p).value_or(0.0f)));
    SwNomCrntEdt->setText(CurrentText(ReadValue(UserCurrent, p).value_or(0.0f), 3));
}

// The factory line follows in both selection modes. The channel field follows too, as Button1Click
// takes its target from there in single selection.
void TuserDefinition::UserListBoxClick() {
    const int i = UserListBox->currentRow();
    if (i >= 0 && i < FactListBox->count()) FactListBox->setCurrentRow(i, QItemSelectionModel::ClearAndSelect);
    ChnEdt->setText(QString::number(i));
    ShowUserLine(i);
}

// In multi selection the user list is left alone, because ClearAndSelect would wipe the lines
// chosen there.
void TuserDefinition::FactListBoxClick() {
    const int i = FactListBox->currentRow();
    if (!MultiSelection() && i >= 0 && i < UserListBox->count())
        UserListBox->setCurrentRow(i, QItemSelectionModel::ClearAndSelect);
    ChnEdt->setText(QString::number(i));
}

// The text and the selection mode of the list change together, since MultiSelection judges by the
// text.
void TuserDefinition::SelBtnClick() {
    const bool multi = !MultiSelection();
    SelBtn->setText(multi ? kSingleText : kMultiText);
    UserListBox->setSelectionMode(multi ? QAbstractItemView::MultiSelection : QAbstractItemView::SingleSelection);
}

// Closing hides the dialog and so runs FormClose; its message to the module therefore goes out
// after the five seconds of waiting.
void TuserDefinition::Button2Click() {
    SendService(sender_, {0xC8});
    SendService(sender_, {0xD0});
    platform::WaitMs(kRestartMs);
    close();
}

// Undoes the setup of FormActivate if it took place. The message is sent even if the module has
// been released, while the identifier is put back just for a bound one. Clearing addressed_ lets
// the next showing set up again.
void TuserDefinition::FormClose() {
    if (addressed_) {
        SendService(sender_, {0xE0, 0x00});
        if (module_) module_->SetModuleId(ownIdentifier_);
        addressed_ = false;
    }
    FactListBox->clear();
    UserListBox->clear();
}
