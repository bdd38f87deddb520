/*
 * Builds the small widgets the firmware-update dialogs have in common and turns a chosen path into
 * parsed records or a reason to refuse it. CheckFirmwareFile touches no widget; the caller passes
 * the reason it returns on to ShowRefusedFile. Nothing is kept between calls.
 */
#include "flash/FlashForm.h"

#include "flash/Flashkpv.h"
#include "flash/SRecord.h"
#include "models/CHVMod16Std.h"
#include "models/CHVMod244SHP.h"
#include "models/CHVMod24SHP.h"
#include "models/CHVMod8Std.h"
#include "models/CHVModIOStd.h"
#include "platform/OperatorDialogs.h"

#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QToolButton>

namespace flash {

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int x, int y, int w) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(x, y, w, 17);
    return l;
}

// Measured with the current font and width at each call, so nothing has to be updated on a resize
// and text() is never shortened.
QString FileNameLabel::ShownText() const {
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
}

void FileNameLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), palette(), isEnabled(), ShownText(),
                          foregroundRole());
}

QLabel* MakeFileNameLabel(QWidget* parent, const QString& text, int x, int y, int w) {
    auto* l = new FileNameLabel(text, parent);
    l->setObjectName(QStringLiteral("fname"));
    l->setGeometry(x, y, w, 17);
    return l;
}

QToolButton* MakeOpenButton(QWidget* parent, int x, int y) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QStringLiteral("OpenBtn"));
    b->setIcon(parent->style()->standardIcon(QStyle::SP_DialogOpenButton));
    b->setGeometry(x, y, 26, 24);
    return b;
}

void SetTextColor(QLabel* label, const QColor& color) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
}

// The low byte is red and the top byte is ignored: 0x00FF0000 gives (0, 0, 255), pure blue.
QColor FromColorRef(int c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

FileCheck CheckFirmwareFile(const QString& fnameText, BootProtocol protocol, HexFile* file, QString* error) {
    QFile f(fnameText);
    // The placeholder is compared first, so a file that bears this very name is not opened. *error
    // stays untouched here.
    if (fnameText == QLatin1String(NoFileText) || !f.open(QIODevice::ReadOnly)) return FileCheck::NoFile;
    // Tested before readAll, so that an oversized file is not loaded into memory; a file of
    // exactly MaxHexFileSize passes.
    if (f.size() > MaxHexFileSize) {
        *error = QStringLiteral("%1: the file is too large for a firmware file").arg(fnameText);
        return FileCheck::Refused;
    }
    const QByteArray bytes = f.readAll();
    if (!ParseHexFile(fnameText, bytes, file, error)) return FileCheck::Refused;
    if (protocol == BootProtocol::ByteWise && !CheckByteWiseEnd(*file, error)) return FileCheck::Refused;
    return FileCheck::Ok;
}

// The first pointer that is set gets the answer, and the tests after it are skipped.
bool AnswerClassicLogOn(TCANComunicator::ModList& e) {
    if (e.mod16Std) e.mod16Std->SetLogOn(1);
    else if (e.mod24SHP) e.mod24SHP->SetLogOn(1);
    else if (e.mod8Std) e.mod8Std->SetLogOn(1);
    else if (e.mod244SHP) e.mod244SHP->SetLogOn(1);
    else if (e.modIOStd) e.modIOStd->SetLogOn(1);
    else return false;
    return true;
}

void ShowRefusedFile(QLabel* message, const QString& error) {
    SetTextColor(message, Qt::red);
    message->setText(error);
    // Draws the reason at once instead of at the next paint event, ahead of the box.
    message->repaint();
    platform::MessageBox(error, QStringLiteral("Firmware file"));
}

}  // namespace flash
