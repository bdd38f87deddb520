// The colour dialog TColorForm (form object ColorForm, "Colors") and the colour file Colors.cfg.
// A colour value is the window system's 32-bit code: 0x00BBGGRR for a plain colour, or
// 0x80000000 plus the index of a system colour.
#pragma once

#include <QColor>
#include <QDialog>
#include <QString>

#include <array>

class QCheckBox;
class QComboBox;
class QPushButton;

namespace colors {

constexpr int kCount = 11;
// The keys of Colors.cfg in file order.
extern const char* const kKeys[kCount];
enum Index { Vset, Vmeas, Vbound, Vnominal, Iset, Imeas, Itrip, Ibound, Inominal, Ramp, Status };
// The system colour of button faces, the default of every swatch.
constexpr int kButtonFace = static_cast<int>(0x8000000Fu);

using Table = std::array<int, kCount>;
Table Defaults();
// Reads Colors.cfg into the table: a key that does not match leaves its colour and the
// following comparison sees the next word. False when the file cannot be opened.
bool ReadColorsFile(const QString& path, Table* table);
// The bytes of Colors.cfg for the table ("%s\t%d\n" per key).
QByteArray ColorsText(const Table& table);
// The colour a code stands for on screen.
QColor ToQColor(int code);
// The code of a plain colour.
int FromQColor(const QColor& colour);

}  // namespace colors

class TColorForm : public QDialog {
    Q_OBJECT
public:
    explicit TColorForm(QWidget* parent = nullptr);

    void FormCreate();
    void Button1Click();  // Apply
    void Button2Click();  // Save

    int SwatchColor(int index) const { return table_[index]; }
    void SetSwatchColor(int index, int code);
    const colors::Table& Swatches() const { return table_; }
    // The colour code selected in ColorBox1.
    int SelectedColor() const;
    void SelectColor(int code);

    QComboBox* ColorBox1 = nullptr;
    QCheckBox* cbVset = nullptr;
    QCheckBox* cbVmeas = nullptr;
    QCheckBox* cbVbnd = nullptr;
    QCheckBox* cbVnom = nullptr;
    QCheckBox* cbIset = nullptr;
    QCheckBox* cbImeas = nullptr;
    QCheckBox* cbItrip = nullptr;
    QCheckBox* cbIbnd = nullptr;
    QCheckBox* cbInom = nullptr;
    QCheckBox* cbGrad = nullptr;
    QCheckBox* cbStat = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;

    QCheckBox* Swatch(int index) const { return swatches_[index]; }

private:
    void PaintSwatch(int index);
    colors::Table table_;
    std::array<QCheckBox*, colors::kCount> swatches_{};
};

extern TColorForm* ColorForm;
