/*
 * Edits a module's address and identifiers as text and sends them in two kinds of message, DBT and
 * NMT. SetIdentifiers fills the fields and two hidden values, the node address and the ADC
 * identifier; it has to run before the dialog is shown, because showing it queries the device
 * through the SUB_ID field. All values are kept as text in the current number base, so each use
 * parses them again and a base change must convert them together. Every send is checked first, and
 * closing the visible dialog sends a final message.
 */
#include "dialogs/Idtnmt.h"

#include "bus/CCommunication.h"
#include "models/ModelEnvironment.h"
#include "models/RequestLoop.h"
#include "platform/OperatorDialogs.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

TDBTNMT* DBTNMT = nullptr;

namespace {

constexpr uint16_t kDbtId = 0x7E8;
constexpr uint16_t kNmtId = 0x7EA;
constexpr uint16_t kMaxIdentifier = 0x7FF;  // 11-bit CAN identifiers
constexpr uint16_t kMaxAddress = 0xFF;      // one byte

// Accepts both letter cases and returns -1 for anything else, which callers use as the end or
// error sign.
int HexDigit(QChar c) {
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) return c.unicode() - '0';
    if (c >= QLatin1Char('a') && c <= QLatin1Char('f')) return c.unicode() - 'a' + 10;
    if (c >= QLatin1Char('A') && c <= QLatin1Char('F')) return c.unicode() - 'A' + 10;
    return -1;
}

// A whole text of digits of the base (blanks around it allowed); nothing when it is not one.
std::optional<uint32_t> ParseNumber(const QString& text, bool hex) {
    const QString t = text.trimmed();
    // Eight digits fit into 32 bits in either base (FFFFFFFF or 99999999), so the loop below
    // cannot overflow.
    if (t.isEmpty() || t.size() > 8) return std::nullopt;
    uint32_t value = 0;
    for (QChar c : t) {
        const int d = HexDigit(c);
        // In decimal the letters a to f are refused although HexDigit knows them.
        if (d < 0 || (!hex && d > 9)) return std::nullopt;
        value = value * (hex ? 16u : 10u) + static_cast<uint32_t>(d);
    }
    return value;
}

// The big-endian word n << 4 of an identifier n.
void PackIdentifier(uint16_t n, uint8_t* out) {
    // Identifier 0x123 becomes the bytes 12 30, and the highest one, 0x7FF, becomes 7F F0.
    out[0] = static_cast<uint8_t>(n >> 4);
    out[1] = static_cast<uint8_t>((n << 4) & 0xFF);
}

}  // namespace

// Reads hexadecimal digits from the second character on, whatever the first one is, and stops at
// the first character that is no digit: "$1A" gives 26. An empty text or one without digits gives
// 0.
uint32_t CrateListNumber(const QString& text) {
    uint32_t value = 0;
    for (int i = 1; i < text.size(); ++i) {
        const int d = HexDigit(text.at(i));
        if (d < 0) break;
        // Above this value a further multiplication by 16 would overflow 32 bits, so the remaining
        // digits are ignored.
        if (value > 0x0FFFFFFFu) break;  // more digits than a word can have
        value = value * 16u + static_cast<uint32_t>(d);
    }
    return value;
}

TDBTNMT::TDBTNMT(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("DBTNMT"));
    setWindowTitle(QStringLiteral("ID distribution service DBT / Network management service NMT"));

    auto* grid = new QGridLayout(this);
    auto edit = [this, grid](const char* name, const QString& caption, int row, QLabel** base) {
        auto* label = new QLabel(caption, this);
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        label->setBuddy(e);
        grid->addWidget(label, row, 0);
        grid->addWidget(e, row, 1);
        // Only fields that follow the number base get a base label; the device ID passes null.
        if (base) {
            *base = new QLabel(QStringLiteral("h"), this);
            grid->addWidget(*base, row, 2);
        }
        return e;
    };
    DeviceIdEdit = edit("DeviceIdEdit", QStringLiteral("Device ID"), 0, nullptr);
    DeviceIdEdit->setReadOnly(true);
    AddressEdit = edit("AddressEdit", QStringLiteral("Address"), 1, &AddressBase);
    SubIdEdit = edit("SubIdEdit", QStringLiteral("SUB_ID"), 2, &SubIdBase);
    EmcyIdEdit = edit("EmcyIdEdit", QStringLiteral("EMCY_ID"), 3, &EmcyIdBase);
    AddressBase->setObjectName(QStringLiteral("AddressBase"));
    SubIdBase->setObjectName(QStringLiteral("SubIdBase"));
    EmcyIdBase->setObjectName(QStringLiteral("EmcyIdBase"));

    auto button = [this](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        // Push buttons in a QDialog are auto-default, so without this Enter in an edit field could
        // press one and send a message.
        b->setAutoDefault(false);
        return b;
    };
    Button1 = button("Button1", QStringLiteral("DBT"));
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    Button2 = button("Button2", QStringLiteral("NMT"));
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    HD = button("HD", QStringLiteral("DEC"));
    connect(HD, &QPushButton::clicked, this, [this] { HDClick(); });
    ToolButton1 = new QToolButton(this);
    ToolButton1->setObjectName(QStringLiteral("ToolButton1"));
    ToolButton1->setText(QStringLiteral("Exit"));
    ToolButton1->setToolTip(QStringLiteral("&Exit"));
    connect(ToolButton1, &QToolButton::clicked, this, [this] { ToolButton1Click(); });
    grid->addWidget(Button1, 4, 0);
    grid->addWidget(Button2, 4, 1);
    grid->addWidget(HD, 4, 2);
    grid->addWidget(ToolButton1, 5, 0);
}

uint16_t TDBTNMT::Line() const { return static_cast<uint16_t>((models::CanLine() & 0x0F) << 12); }

QString TDBTNMT::Text(uint32_t value) const { return QString::number(value, hex_ ? 16 : 10); }

// Parses in the current base and checks the upper limit. With a field name a bad value brings up a
// message giving the range in that base; with an empty name it fails silently.
std::optional<uint16_t> TDBTNMT::Value(const QString& text, const QString& field, uint16_t maximum) const {
    const std::optional<uint32_t> v = ParseNumber(text, hex_);
    if (v && *v <= maximum) return static_cast<uint16_t>(*v);
    if (!field.isEmpty()) {
        const QString range = hex_ ? QStringLiteral("0 to %1 (hexadecimal)").arg(maximum, 0, 16)
                                   : QStringLiteral("0 to %1 (decimal)").arg(maximum);
        platform::MessageBox(platform::MessageRequest{
            QStringLiteral("%1: \"%2\" is not a valid value. Please enter a number from %3.").arg(field, text, range),
            windowTitle(), platform::Buttons::Ok, platform::Icon::Warning});
    }
    return std::nullopt;
}

// Switches the flag and the captions only. Texts already in the fields are not converted, so the
// caller has to rewrite them. The button names the base a click leads to.
void TDBTNMT::SetBase(bool hex) {
    hex_ = hex;
    HD->setText(hex ? QStringLiteral("DEC") : QStringLiteral("HEX"));
    for (QLabel* l : {AddressBase, SubIdBase, EmcyIdBase}) l->setText(hex ? QStringLiteral("h") : QStringLiteral("d"));
}

void TDBTNMT::SetIdentifiers(const QString& address, const QString& adcId, const QString& emcyId,
                             const QString& subId) {
    // The base comes first because Text formats with it.
    SetBase(true);
    // Stays at the address passed in while the operator edits the visible field, so the NMT
    // message can carry both.
    hiddenAddress_ = Text(CrateListNumber(address));
    AddressEdit->setText(hiddenAddress_);
    hiddenAdc_ = Text(CrateListNumber(adcId));
    EmcyIdEdit->setText(Text(CrateListNumber(emcyId)));
    SubIdEdit->setText(Text(CrateListNumber(subId)));
}

void TDBTNMT::FormActivate() {
    DeviceIdEdit->setText(QStringLiteral("Not found!"));
    // The empty field name keeps this check silent; an unusable SUB_ID just leaves "Not found!"
    // standing.
    const std::optional<uint16_t> sub = Value(SubIdEdit->text(), QString(), kMaxIdentifier);
    if (sub && CanDriver && CanDriver->WriteReadfCan) {
        // Byte 0 is the number of data bytes and the answer replaces the request in the same
        // buffer. At least four are needed: the C6 code and three identity bytes.
        uint8_t buffer[9] = {1, 0xC6};
        char time[24] = "00:00:00.000";
        if (CanDriver->WriteReadfCan(static_cast<uint16_t>(Line() | *sub), buffer, time) && buffer[0] >= 4 &&
            buffer[1] == 0xC6) {
            // The highest byte comes first: 12 34 56 is shown as "123456". Leading zeros are
            // dropped.
            const uint32_t identity = (uint32_t(buffer[2]) << 16) | (uint32_t(buffer[3]) << 8) | buffer[4];
            DeviceIdEdit->setText(QString::number(identity, 16));
        }
    }
    // Goes out on identifier 0 of the line whether or not the device answered.
    models::SendWrite(Line(), models::Message({0x02}));
}

void TDBTNMT::FormClose() { models::SendWrite(static_cast<uint16_t>(Line() | kDbtId), models::Message({0x01})); }

// Reads all five values in the old base before anything changes, so one bad value leaves every
// text and the base as they were. Going from hexadecimal to decimal, "1F" becomes "31".
void TDBTNMT::HDClick() {
    const auto address = Value(AddressEdit->text(), QStringLiteral("Address"), kMaxAddress);
    if (!address) return;
    const auto sub = Value(SubIdEdit->text(), QStringLiteral("SUB_ID"), kMaxIdentifier);
    if (!sub) return;
    const auto emcy = Value(EmcyIdEdit->text(), QStringLiteral("EMCY_ID"), kMaxIdentifier);
    if (!emcy) return;
    const auto node = Value(hiddenAddress_, QStringLiteral("Node address"), kMaxAddress);
    if (!node) return;
    const auto adc = Value(hiddenAdc_, QStringLiteral("ADC identifier"), kMaxIdentifier);
    if (!adc) return;
    // From here on Text writes in the new base, so no value may be parsed after this line until
    // its text is rewritten.
    SetBase(!hex_);
    AddressEdit->setText(Text(*address));
    SubIdEdit->setText(Text(*sub));
    EmcyIdEdit->setText(Text(*emcy));
    hiddenAddress_ = Text(*node);
    hiddenAdc_ = Text(*adc);
}

// Sends nothing and returns false unless all four values are valid. The eight data bytes are the
// address, the ADC, EMCY and SUB identifiers as two bytes each, and a closing 0x0C.
bool TDBTNMT::Button1Click() {
    const auto address = Value(AddressEdit->text(), QStringLiteral("Address"), kMaxAddress);
    if (!address) return false;
    // This value has no edit field; it comes from SetIdentifiers and changes only in notation when
    // the base is switched.
    const auto adc = Value(hiddenAdc_, QStringLiteral("ADC identifier"), kMaxIdentifier);
    if (!adc) return false;
    const auto emcy = Value(EmcyIdEdit->text(), QStringLiteral("EMCY_ID"), kMaxIdentifier);
    if (!emcy) return false;
    const auto sub = Value(SubIdEdit->text(), QStringLiteral("SUB_ID"), kMaxIdentifier);
    if (!sub) return false;
    CanMessage m;
    m.bytes[0] = 8;
    m.bytes[1] = static_cast<uint8_t>(*address);
    PackIdentifier(*adc, &m.bytes[2]);
    PackIdentifier(*emcy, &m.bytes[4]);
    PackIdentifier(*sub, &m.bytes[6]);
    m.bytes[8] = 0x0C;
    models::SendWrite(static_cast<uint16_t>(Line() | kDbtId), m);
    return true;
}

// Sends the hidden node address followed by the address in the edit field, one byte each.
bool TDBTNMT::Button2Click() {
    const auto node = Value(hiddenAddress_, QStringLiteral("Node address"), kMaxAddress);
    if (!node) return false;
    const auto address = Value(AddressEdit->text(), QStringLiteral("Address"), kMaxAddress);
    if (!address) return false;
    models::SendWrite(static_cast<uint16_t>(Line() | kNmtId),
                      models::Message({static_cast<uint8_t>(*node), static_cast<uint8_t>(*address)}));
    return true;
}

void TDBTNMT::ToolButton1Click() {
    // Closing runs through done, so the closing message is sent before the callback runs.
    close();
    if (activateList_) activateList_();
}

// The visibility test has to come before QDialog::done, which hides the dialog. It also keeps a
// call on a hidden dialog from sending the closing message.
void TDBTNMT::done(int result) {
    if (isVisible()) FormClose();
    QDialog::done(result);
}

void TDBTNMT::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormActivate();
}
