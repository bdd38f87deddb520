/*
 * Keeps one colour for each of the displayed quantities, lets the operator change them in a dialog
 * and stores them as lines of key and number in Colors.cfg. A colour travels as an integer code,
 * either 0x00BBGGRR or, with the top bit set, a reference to a palette colour, and becomes a
 * QColor only for painting. The form loads its table when it is constructed; Apply changes the
 * table and the swatches, and Save writes the table to the file.
 */
#include "dialogs/Color.h"

#include "platform/OperatorDialogs.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>

TColorForm* ColorForm = nullptr;

namespace colors {

// The order is shared by the table index, the lines of the file and the arrays of check boxes in
// the constructor, so a new key needs the same place in all of them.
const char* const kKeys[kCount] = {"Vset", "Vmeas", "Vbound", "Vnominal", "Iset", "Imeas",
                                   "Itrip", "Ibound", "Inominal", "Ramp", "Status"};

Table Defaults() {
    Table t;
    t.fill(kButtonFace);
    return t;
}

// Goes through the words once, in kKeys order, and expects the keys in that order; a key that is
// not met leaves its table entry unchanged. False means the file could not be read, and the table
// is then untouched. An empty file still gives true.
bool ReadColorsFile(const QString& path, Table* table) {
    QByteArray bytes;
    if (!platform::ReadFile(path, &bytes)) return false;
    const QStringList words = platform::Tokens(bytes);
    int w = 0;
    for (int k = 0; k < kCount && w < words.size(); ++k) {
        const QString word = words.at(w++).left(254);
        if (word != QLatin1String(kKeys[k])) continue;  // the value word is not read
        if (w >= words.size()) break;
        bool ok = false;
        // Parsed as 64 bits so that both ways of writing a code with the top bit set are accepted:
        // -2147483633 and 2147483663 both give 0x8000000F.
        const qlonglong v = words.at(w++).toLongLong(&ok, 10);
        // Any 32-bit integer is a colour; a word that is none keeps the swatch's colour.
        if (ok && v >= INT32_MIN && v <= static_cast<qlonglong>(UINT32_MAX)) (*table)[k] = static_cast<int>(static_cast<quint32>(v));
    }
    return true;
}

// Writes every key in kKeys order, which is the order ReadColorsFile needs to find them all again.
QByteArray ColorsText(const Table& table) {
    QByteArray t;
    for (int k = 0; k < kCount; ++k) t += QByteArray(kKeys[k]) + '\t' + QByteArray::number(table[k]) + '\n';
    return t;
}

QColor ToQColor(int code) {
    const quint32 c = static_cast<quint32>(code);
    // With the top bit set, the low byte selects a colour of the current palette: 0x8000000F has
    // 15 there and gives the button colour. Numbers not listed fall back to the window colour.
    if (c & 0x80000000u) {
        const QPalette p = qApp ? QApplication::palette() : QPalette();
        switch (c & 0xFFu) {
        case 5: return p.color(QPalette::Base);         // window background
        case 8: return p.color(QPalette::Text);         // window text
        case 15: return p.color(QPalette::Button);      // button face
        case 18: return p.color(QPalette::ButtonText);  // button text
        case 13: return p.color(QPalette::Highlight);
        case 14: return p.color(QPalette::HighlightedText);
        default: return p.color(QPalette::Window);
        }
    }
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// The reverse of ToQColor for plain colours; alpha is dropped. Red 255, green 128 and blue 0 give
// 0x000080FF.
int FromQColor(const QColor& colour) {
    return static_cast<int>(static_cast<quint32>(colour.red()) | (static_cast<quint32>(colour.green()) << 8) |
                            (static_cast<quint32>(colour.blue()) << 16));
}

}  // namespace colors

namespace {

struct Named {
    const char* name;
    unsigned code;  // 0x00BBGGRR
};
// Red is in the lowest byte, so Navy, a dark blue, is 0x800000 and Maroon, a dark red, is
// 0x000080.
const Named kStandard[] = {
    {"Black", 0x000000}, {"Maroon", 0x000080}, {"Green", 0x008000},   {"Olive", 0x008080},
    {"Navy", 0x800000},  {"Purple", 0x800080}, {"Teal", 0x808000},    {"Gray", 0x808080},
    {"Silver", 0xC0C0C0}, {"Red", 0x0000FF},   {"Lime", 0x00FF00},    {"Yellow", 0x00FFFF},
    {"Blue", 0xFF0000},  {"Fuchsia", 0xFF00FF}, {"Aqua", 0xFFFF00},   {"White", 0xFFFFFF},
};

QIcon SwatchIcon(int code) {
    QPixmap pm(14, 14);
    pm.fill(colors::ToQColor(code));
    return QIcon(pm);
}

}  // namespace

TColorForm::TColorForm(QWidget* parent) : QDialog(parent), table_(colors::Defaults()) {
    setObjectName(QStringLiteral("ColorForm"));
    setWindowTitle(QStringLiteral("Colors"));
    auto* grid = new QGridLayout(this);

    ColorBox1 = new QComboBox(this);
    ColorBox1->setObjectName(QStringLiteral("ColorBox1"));
    for (const Named& n : kStandard) ColorBox1->addItem(SwatchIcon(static_cast<int>(n.code)), QString::fromLatin1(n.name), n.code);
    // The invalid data marks this entry as the one that opens the colour dialog. It has to stay
    // last, because SelectColor inserts new colours just before it.
    ColorBox1->addItem(QStringLiteral("Custom..."), QVariant());
    ColorBox1->setCurrentIndex(0);
    // The activated signal comes only from the operator's choice, so setting the index in here
    // does not call the handler again. Cancelling the colour dialog goes back to the first entry,
    // Black.
    connect(ColorBox1, &QComboBox::activated, this, [this](int index) {
        if (ColorBox1->itemData(index).isValid()) return;
        unsigned rgb = 0;
        if (!platform::ColorDialog(&rgb)) {
            ColorBox1->setCurrentIndex(0);
            return;
        }
        // rgb is 0xRRGGBB; the code is 0x00BBGGRR.
        SelectColor(colors::FromQColor(QColor::fromRgb(rgb)));
    });
    grid->addWidget(ColorBox1, 0, 0, 1, 2);

    const char* const names[colors::kCount] = {"cbVset",  "cbVmeas", "cbVbnd", "cbVnom", "cbIset", "cbImeas",
                                               "cbItrip", "cbIbnd",  "cbInom", "cbGrad", "cbStat"};
    const char* const captions[colors::kCount] = {"Vset",  "Vmeas",  "Vbound",   "Vnominal", "Iset",  "Imeas",
                                                  "Itrip", "Ibound", "Inominal", "Ramp",     "Status"};
    QCheckBox** fields[colors::kCount] = {&cbVset, &cbVmeas, &cbVbnd, &cbVnom, &cbIset, &cbImeas,
                                          &cbItrip, &cbIbnd, &cbInom, &cbGrad, &cbStat};
    for (int i = 0; i < colors::kCount; ++i) {
        auto* box = new QCheckBox(QString::fromLatin1(captions[i]), this);
        box->setObjectName(QString::fromLatin1(names[i]));
        // Without this the box would not paint the Window colour that PaintSwatch puts into its
        // palette.
        box->setAutoFillBackground(true);
        *fields[i] = box;
        swatches_[i] = box;
        // Six boxes per column: index 7 goes to row 2, column 1. The boxes end at row 6, which
        // leaves row 7 for the buttons.
        grid->addWidget(box, 1 + i % 6, i / 6);
    }
    Button1 = new QPushButton(QStringLiteral("&Apply"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2 = new QPushButton(QStringLiteral("&Save"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    grid->addWidget(Button1, 7, 0);
    grid->addWidget(Button2, 7, 1);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });

    // Has to come last, since it paints the swatches created above.
    FormCreate();
}

void TColorForm::FormCreate() {
    // The file is read into a copy, which replaces the table only when the read succeeded. The
    // swatches are painted either way, if need be with the defaults.
    colors::Table t = table_;
    if (colors::ReadColorsFile(platform::SettingsFilePath(QStringLiteral("Colors.cfg")), &t)) table_ = t;
    for (int i = 0; i < colors::kCount; ++i) PaintSwatch(i);
}

// Changes the table and the swatch but not the file; an index outside the table is ignored.
void TColorForm::SetSwatchColor(int index, int code) {
    if (index < 0 || index >= colors::kCount) return;
    table_[index] = code;
    PaintSwatch(index);
}

void TColorForm::PaintSwatch(int index) {
    QCheckBox* box = swatches_[index];
    QPalette p = box->palette();
    p.setColor(QPalette::Window, colors::ToQColor(table_[index]));
    box->setPalette(p);
}

int TColorForm::SelectedColor() const {
    const QVariant v = ColorBox1->currentData();
    return v.isValid() ? static_cast<int>(v.toUInt()) : 0;
}

void TColorForm::SelectColor(int code) {
    const int found = ColorBox1->findData(static_cast<unsigned>(code));
    if (found >= 0) {
        ColorBox1->setCurrentIndex(found);
        return;
    }
    // A colour not yet in the list goes in before "Custom...", labelled with its code, such as
    // "$000080FF". With 17 entries it is inserted at 16; the count is then 18, and 18 - 2 selects
    // it.
    ColorBox1->insertItem(ColorBox1->count() - 1, SwatchIcon(code),
                          QStringLiteral("$%1").arg(static_cast<unsigned>(code), 8, 16, QLatin1Char('0')).toUpper(),
                          static_cast<unsigned>(code));
    ColorBox1->setCurrentIndex(ColorBox1->count() - 2);
}

void TColorForm::Button1Click() {
    // The colour is taken once for all ticked boxes. The ticks stay, so another colour can be
    // applied to the same boxes.
    const int code = SelectedColor();
    for (int i = 0; i < colors::kCount; ++i) {
        if (swatches_[i]->isChecked()) SetSwatchColor(i, code);
    }
}

// Saves the colours applied so far; one that is only selected in the list is not included.
void TColorForm::Button2Click() {
    // A file that cannot be written is not reported; the dialog stays open.
    platform::WriteFileAtomic(platform::SettingsFilePath(QStringLiteral("Colors.cfg")), colors::ColorsText(table_));
}
