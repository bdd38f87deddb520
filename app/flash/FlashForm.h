// Pieces the firmware-update dialogs share: their labels, colours and buttons, and the check of the
// chosen firmware file before a run touches a module.
#pragma once

#include "bus/Cancom.h"

#include <QColor>
#include <QLabel>
#include <QString>

class QToolButton;
class QWidget;

namespace flash {

struct HexFile;

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int x, int y, int w);

// The label of the chosen firmware file ("fname"): its text stays the whole path, which the run
// opens; what does not fit is left out in the middle, so the file's own name is always seen.
class FileNameLabel : public QLabel {
public:
    using QLabel::QLabel;
    // The text as drawn at the label's width.
    QString ShownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
QLabel* MakeFileNameLabel(QWidget* parent, const QString& text, int x, int y, int w);
QToolButton* MakeOpenButton(QWidget* parent, int x, int y);
void SetTextColor(QLabel* label, const QColor& color);
// A Windows colour value (0x00BBGGRR) as a colour: 0 black, 255 red.
QColor FromColorRef(int colorRef);

// The file named in fname, read and checked in full. NoFile: nothing chosen, or the file cannot be
// opened (fname turns red); Refused: *error tells the file, the line and what is wrong. A file for
// the byte-wise boot loader must end with an S9 record.
enum class FileCheck { Ok, NoFile, Refused };
enum class BootProtocol { ByteWise, LineWise };
FileCheck CheckFirmwareFile(const QString& fnameText, BootProtocol protocol, HexFile* file, QString* error);
// The log-on answer (SetLogOn 1) to the entry's model when it is a classic one (16-channel,
// eight-channel, multi-channel or I/O card); false for any other entry.
bool AnswerClassicLogOn(TCANComunicator::ModList& entry);

// A refused file: the reason in red in the Message label and in a box (GUI thread).
void ShowRefusedFile(QLabel* message, const QString& error);

}  // namespace flash
