/*
 * Edits the CAN hardware settings and keeps them in a text file of nine words. ReadCanSettings and
 * CanSettingsText are the two directions of that format and must agree on order and flag meaning.
 * Loading goes from the file through CanSettings into the controls; saving goes from the controls
 * through a check and the text builder to the file, followed by a request to reconnect. The
 * hardware type is the row number in the list, and it decides whether the CAN line can be edited.
 */
#include "dialogs/Canhw.h"

#include "forms/ProgramForms.h"
#include "platform/OperatorDialogs.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <climits>

TCAN_HW_Dialog* CAN_HW_Dialog = nullptr;

namespace {

// The row number is what can.cfg stores, so reordering the entries changes the meaning of existing
// files. The empty last entry gives type 6 a row, matching the range 0 to 6 that ReadCanSettings
// accepts.
const char* const kTypes[] = {"PEAK ISA CAN", "PEAK Dongle CAN", "PEAK Dongle EPP CAN", "PEAK USB CAN",
                              "PEAK PCI CAN", "SYS TEC USB CAN", ""};
// The lengths of this table and the next two are passed to makeCombo as 16, 9 and 6, and have to
// be changed together with the entries.
const char* const kPorts[] = {"0x100", "0x120", "0x140", "0x200", "0x220", "0x240", "0x278", "0x2E8",
                              "0x2F8", "0x300", "0x320", "0x340", "0x378", "0x3BC", "0x3E8", "0x3F8"};
const char* const kInterrupts[] = {"3", "4", "5", "7", "9", "10", "11", "12", "15"};
const char* const kBitRates[] = {"20", "50", "100", "125", "250", "1000"};

// The leading decimal number of a word (optional sign); a word that does not begin with one counts as 0.
long long LeadingNumber(const QString& word) {
    // "12abc" gives 12, "-3" gives -3 and "x" gives 0.
    int i = 0;
    bool negative = false;
    if (i < word.size() && (word[i] == QLatin1Char('+') || word[i] == QLatin1Char('-'))) {
        negative = word[i] == QLatin1Char('-');
        ++i;
    }
    long long value = 0;
    bool any = false;
    while (i < word.size() && word[i] >= QLatin1Char('0') && word[i] <= QLatin1Char('9')) {
        any = true;
        // Once the value has reached 1000000000, further digits are skipped, so a long digit
        // string cannot overflow. The shortened number is still far outside the ranges
        // ReadCanSettings checks.
        if (value < 1000000000LL) value = value * 10 + (word[i].unicode() - '0');
        ++i;
    }
    if (!any) return 0;
    return negative ? -value : value;
}

// The file is read back as a plain sequence of words, so an empty value or one with a blank inside
// would shift all values after it.
bool FitsInFile(const QString& text) {
    if (text.isEmpty()) return false;
    for (QChar c : text) {
        if (c.isSpace()) return false;
    }
    return true;
}

const QString kCaption = QStringLiteral("CAN hardware setup");

}  // namespace

// ----- TUpDown -------------------------------------------------------------------------------------

TUpDown::TUpDown(QLineEdit* associate, int min, int max, QWidget* parent)
    : QWidget(parent), associate_(associate), min_(min), max_(max), position_(min) {
    // The position starts at the minimum, but the edit keeps its own text until the first
    // SetPosition.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    up_ = new QToolButton(this);
    up_->setArrowType(Qt::UpArrow);
    up_->setFixedSize(18, 12);
    down_ = new QToolButton(this);
    down_->setArrowType(Qt::DownArrow);
    down_->setFixedSize(18, 12);
    layout->addWidget(up_);
    layout->addWidget(down_);
    connect(up_, &QToolButton::clicked, this, [this] { StepUp(); });
    connect(down_, &QToolButton::clicked, this, [this] { StepDown(); });
}

void TUpDown::SetPosition(int position) {
    // No wrap: the position stays within its range.
    if (position < min_) position = min_;
    if (position > max_) position = max_;
    position_ = position;
    if (associate_) associate_->setText(QString::number(position_));
}

void TUpDown::StepUp() {
    bool ok = false;
    // The text in the edit takes precedence over the stored position, so stepping continues from
    // what was typed. With 7 typed the next value is 8, with 99 typed it is 100 cut to 15 for the
    // CAN line, and with "abc" it is the last position plus one.
    const int current = associate_ ? associate_->text().toInt(&ok) : position_;
    SetPosition((ok ? current : position_) + 1);
}

void TUpDown::StepDown() {
    bool ok = false;
    const int current = associate_ ? associate_->text().toInt(&ok) : position_;
    // At the lower end of the CAN line, 0 becomes -1 and SetPosition brings it back to 0.
    SetPosition((ok ? current : position_) - 1);
}

// ----- can.cfg ---------------------------------------------------------------------------------------

bool ReadCanSettings(const QString& path, CanSettings* settings, QString* reason) {
    QByteArray bytes;
    if (!platform::ReadFile(path, &bytes)) {
        if (reason) *reason = QStringLiteral("cannot be opened");
        return false;
    }
    const QStringList words = platform::Tokens(bytes);
    // Words after the ninth are ignored.
    if (words.size() < 9) {
        if (reason) *reason = QStringLiteral("holds fewer than nine values");
        return false;
    }
    const long long type = LeadingNumber(words[0]);
    if (type < 0 || type > 6) {
        if (reason) *reason = QStringLiteral("hardware type %1 is outside 0 to 6").arg(words[0]);
        return false;
    }
    const long long line = LeadingNumber(words[8]);
    if (line < 0 || line > 15) {
        if (reason) *reason = QStringLiteral("CAN line %1 is outside 0 to 15").arg(words[8]);
        return false;
    }
    // The values are gathered here and copied out only after all checks, so a failed read leaves
    // the caller's settings unchanged.
    CanSettings s;
    s.hardwareType = static_cast<int>(type);
    s.port = words[1];
    s.interrupt = words[2];
    s.bitRate = words[3];
    // This flag is stored inverted: a word beginning with 0 switches it on. The next three are on
    // for a word beginning with 1 and off for anything else.
    s.clearConnection = words[4].startsWith(QLatin1Char('0'));
    s.crateUnit = words[5].startsWith(QLatin1Char('1'));
    s.fastCommunication = words[6].startsWith(QLatin1Char('1'));
    s.crateKeepAlive = words[7].startsWith(QLatin1Char('1'));
    s.canLine = static_cast<int>(line);
    *settings = s;
    return true;
}

QByteArray CanSettingsText(int hardwareType, const QString& port, const QString& interrupt, const QString& bitRate,
                           bool clearConnection, bool crateUnit, bool fastCommunication, bool crateKeepAlive,
                           const QString& canLine) {
    // One value per line, in the order in which ReadCanSettings indexes its words. A new value
    // belongs at the end, or the later indexes there have to move too.
    QByteArray t;
    t += QByteArray::number(hardwareType) + '\n';
    t += port.toLatin1() + '\n';
    t += interrupt.toLatin1() + '\n';
    t += bitRate.toLatin1() + '\n';
    // Inverted to match the reader: "0" stands for a ticked box.
    t += QByteArray(clearConnection ? "0" : "1") + '\n';
    t += QByteArray(crateUnit ? "1" : "0") + '\n';
    t += QByteArray(fastCommunication ? "1" : "0") + '\n';
    t += QByteArray(crateKeepAlive ? "1" : "0") + '\n';
    t += canLine.toLatin1() + '\n';
    return t;
}

// ----- the dialog ----------------------------------------------------------------------------------------

TCAN_HW_Dialog::TCAN_HW_Dialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CAN_HW_Dialog"));
    setWindowTitle(kCaption);

    auto* grid = new QGridLayout(this);

    auto* typeGroup = new QGroupBox(QStringLiteral("Type of Hardware"), this);
    auto* typeLayout = new QVBoxLayout(typeGroup);
    HwTypBox = new QListWidget(typeGroup);
    HwTypBox->setObjectName(QStringLiteral("HwTypBox"));
    for (const char* t : kTypes) HwTypBox->addItem(QString::fromLatin1(t));
    // With no row selected HardwareType returns -1, which HwTypBoxClick ignores and FormActivate
    // treats like a type without a CAN line.
    HwTypBox->setCurrentRow(-1);
    typeLayout->addWidget(HwTypBox);
    grid->addWidget(typeGroup, 0, 0, 4, 1);

    auto makeCombo = [this](const char* name, const char* const* items, int count, bool editable) {
        auto* box = new QComboBox(this);
        box->setObjectName(QString::fromLatin1(name));
        box->setEditable(editable);
        for (int i = 0; i < count; ++i) box->addItem(QString::fromLatin1(items[i]));
        // The boxes start without a selection, so their text is empty and saving is refused until
        // they are filled by loading or by the operator.
        box->setCurrentIndex(-1);
        if (editable) box->setEditText(QString());
        return box;
    };
    PortBox = makeCombo("PortBox", kPorts, 16, false);
    IntBox = makeCombo("IntBox", kInterrupts, 9, false);
    BtrRate = makeCombo("BtrRate", kBitRates, 6, true);
    grid->addWidget(new QLabel(QStringLiteral("I/O Address"), this), 0, 1);
    grid->addWidget(PortBox, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Interrupt"), this), 1, 1);
    grid->addWidget(IntBox, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Bit rate"), this), 2, 1);
    grid->addWidget(BtrRate, 2, 2);

    auto* lineRow = new QHBoxLayout();
    CANline = new QLineEdit(QStringLiteral("0"), this);
    CANline->setObjectName(QStringLiteral("CANline"));
    CANline->setMaximumWidth(60);
    // The same range that ReadCanSettings accepts for the line.
    UpDown1 = new TUpDown(CANline, 0, 15, this);
    UpDown1->setObjectName(QStringLiteral("UpDown1"));
    lineRow->addWidget(CANline);
    lineRow->addWidget(UpDown1);
    lineRow->addStretch();
    grid->addWidget(new QLabel(QStringLiteral("CAN line"), this), 3, 1);
    grid->addLayout(lineRow, 3, 2);

    auto makeCheck = [this](const char* name, const QString& caption) {
        auto* box = new QCheckBox(caption, this);
        box->setObjectName(QString::fromLatin1(name));
        return box;
    };
    ClrBox = makeCheck("ClrBox", QStringLiteral("Clear internal connection"));
    CrCheckBox = makeCheck("CrCheckBox", QStringLiteral("Crate monitoring unit"));
    FastCommCheckBox = makeCheck("FastCommCheckBox", QStringLiteral("Fast communication mode"));
    CrateControl58KBox = makeCheck("CrateControl58KBox", QStringLiteral("Control crate VR58K"));
    grid->addWidget(ClrBox, 4, 0);
    grid->addWidget(CrCheckBox, 4, 1, 1, 2);
    grid->addWidget(FastCommCheckBox, 5, 0);
    grid->addWidget(CrateControl58KBox, 5, 1, 1, 2);

    auto* buttons = new QHBoxLayout();
    OK = new QPushButton(QStringLiteral("OK"), this);
    OK->setObjectName(QStringLiteral("OK"));
    Save = new QPushButton(QStringLiteral("Save"), this);
    Save->setObjectName(QStringLiteral("Save"));
    // Neither button reacts to Enter pressed in an edit field, so finishing an entry there neither
    // saves nor closes.
    OK->setAutoDefault(false);
    Save->setAutoDefault(false);
    buttons->addStretch();
    buttons->addWidget(OK);
    buttons->addWidget(Save);
    grid->addLayout(buttons, 6, 0, 1, 3);

    // Needed only when can.cfg itself cannot be written; WriteCanConfig then lets the operator
    // pick another file.
    OpenDialog3 = platform::FileRequest{false, QString(), QStringLiteral(".\\Cfg\\*.cfg"),
                                        QStringLiteral("CAN settings files|*.cfg|all files|*.*"),
                                        QStringLiteral(".\\Cfg"), true};

    // This signal also comes when code changes the row, not just on a mouse click, which is why
    // ApplySettings blocks it.
    connect(HwTypBox, &QListWidget::currentRowChanged, this, [this](int) { HwTypBoxClick(); });
    connect(OK, &QPushButton::clicked, this, [this] { OKClick(); });
    connect(Save, &QPushButton::clicked, this, [this] { SaveClick(); });
}

int TCAN_HW_Dialog::HardwareType() const { return HwTypBox->currentRow(); }

int TCAN_HW_Dialog::CanLineEditValue() const { return static_cast<int>(LeadingNumber(CANline->text())); }

void TCAN_HW_Dialog::ApplySettings(const CanSettings& s) {
    {
        // Keeps HwTypBoxClick from putting in its own defaults while file values are being loaded.
        // The CAN line controls are therefore not enabled or disabled here; FormActivate does that
        // at the next showing.
        const QSignalBlocker block(HwTypBox);
        HwTypBox->setCurrentRow(s.hardwareType);
    }
    // The three boxes take the words as free text.
    for (auto [box, text] : {std::pair{PortBox, s.port}, std::pair{IntBox, s.interrupt}, std::pair{BtrRate, s.bitRate}}) {
        // A word from the file need not be in the list, for example the address "0", and a box
        // that is not editable could not show it. The boxes stay editable from then on.
        box->setEditable(true);
        box->setEditText(text);
    }
    ClrBox->setChecked(s.clearConnection);
    CrCheckBox->setChecked(s.crateUnit);
    // The crate button of the program follows the loaded setting at once, without waiting for the
    // dialog to be shown.
    forms::Forms().EnableCrateButton(s.crateUnit);
    FastCommCheckBox->setChecked(s.fastCommunication);
    CrateControl58KBox->setChecked(s.crateKeepAlive);
    UpDown1->SetPosition(s.canLine);
    CANline->setText(QString::number(s.canLine));
    SetCanLine(static_cast<unsigned short>(s.canLine));
}

bool TCAN_HW_Dialog::LoadCanConfig(const QString& path) {
    CanSettings s;
    // A file that fails the checks leaves the controls as they were; the reason is not asked for,
    // so the caller learns only that loading failed.
    if (!ReadCanSettings(path, &s)) return false;
    ApplySettings(s);
    return true;
}

bool TCAN_HW_Dialog::WriteCanConfig() {
    // Both arrays share one index, so an empty third value is reported as "Bit rate". The first
    // unusable value ends the save before anything is written.
    const QString values[] = {PortBox->currentText(), IntBox->currentText(), BtrRate->currentText(), CANline->text()};
    const char* const names[] = {"I/O Address", "Interrupt", "Bit rate", "CAN line"};
    for (int i = 0; i < 4; ++i) {
        if (!FitsInFile(values[i])) {
            platform::Beep();
            platform::MessageBox(QStringLiteral("The CAN settings have not been saved: \"%1\" must not be empty or "
                                                "contain blanks.")
                                     .arg(QString::fromLatin1(names[i])),
                                 kCaption, platform::Buttons::Ok);
            return false;
        }
    }
    const QByteArray text = CanSettingsText(HardwareType(), values[0], values[1], values[2], ClrBox->isChecked(),
                                            CrCheckBox->isChecked(), FastCommCheckBox->isChecked(),
                                            CrateControl58KBox->isChecked(), values[3]);
    const QString path = platform::SettingsFilePath(QStringLiteral("can.cfg"));
    QString reason;
    // The usual way out. All that follows handles a can.cfg that cannot be written.
    if (platform::WriteFileAtomic(path, text, &reason)) return true;

    platform::MessageBox(QStringLiteral("%1 cannot be written: %2.\nYou may choose another file for the settings.")
                             .arg(path, reason),
                         kCaption, platform::Buttons::Ok);
    const QString picked = platform::FileDialog(OpenDialog3);
    if (picked.isEmpty()) return false;
    // A file picked here is only a copy for the operator. True can thus also mean that the copy
    // was written while can.cfg kept its old content.
    const QString notRead = QStringLiteral("The program does not read this file: it reads its CAN settings only from %1.")
                                .arg(path);
    const QString question = QFileInfo::exists(picked)
                                 ? QStringLiteral("The file %1 exists. Overwrite it?\n%2").arg(picked, notRead)
                                 : QStringLiteral("Write the CAN settings to %1?\n%2").arg(picked, notRead);
    platform::MessageRequest ask{question, kCaption, platform::Buttons::YesNo, platform::Icon::Question,
                                 platform::Answer::No};
    // Any answer other than Yes counts as a refusal, and nothing is written.
    if (platform::MessageBox(ask) != platform::Answer::Yes) return false;
    if (platform::WriteFileAtomic(picked, text, &reason)) return true;
    platform::MessageBox(QStringLiteral("%1 cannot be written: %2.").arg(picked, reason), kCaption,
                         platform::Buttons::Ok);
    return false;
}

void TCAN_HW_Dialog::SaveClick() {
    // The texts are judged here separately because the result of WriteCanConfig does not tell
    // unusable values from a failed or cancelled write. With usable values the reconnection is
    // requested in those cases too.
    const QString values[] = {PortBox->currentText(), IntBox->currentText(), BtrRate->currentText(), CANline->text()};
    bool acceptable = true;
    for (const QString& v : values) acceptable = acceptable && FitsInFile(v);
    WriteCanConfig();
    // Values that cannot stand in can.cfg would also fail the connection: no reconnection then.
    if (acceptable) forms::Forms().HardwareSettingsSaved();
}

// Closes without writing anything; changes reach the file through Save alone.
void TCAN_HW_Dialog::OKClick() { reject(); }

void TCAN_HW_Dialog::HwTypBoxClick() {
    const int type = HardwareType();
    // Row -1 means that the selection was cleared, so there is no type to adapt to.
    if (type < 0) return;
    if (type <= 2) {
        UpDown1->SetPosition(0);
        CANline->setText(QStringLiteral("0"));
        CANline->setEnabled(false);
        UpDown1->setEnabled(false);
    } else {
        // "0" is not among the list items, so the box has to be editable before it can show it.
        // Some text must stand here, because WriteCanConfig refuses empty values even for types
        // that are chosen by line.
        PortBox->setEditable(true);
        PortBox->setEditText(QStringLiteral("0"));
        IntBox->setEditable(true);
        IntBox->setEditText(QStringLiteral("0"));
        CANline->setEnabled(true);
        UpDown1->setEnabled(true);
    }
}

void TCAN_HW_Dialog::FormActivate() {
    // The same division as in HwTypBoxClick, but without touching values, so showing the dialog
    // does not alter loaded settings.
    const bool line = HardwareType() > 2;
    CANline->setEnabled(line);
    UpDown1->setEnabled(line);
}

void TCAN_HW_Dialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormActivate();
}
