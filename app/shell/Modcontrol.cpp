/*
 * Turns the check boxes into a 16-bit control word that is kept in word_ until the next press of
 * the button. A box changed without a press leaves the stored word as it was, so boxes and word
 * can differ in between. A press with the clear box checked also resets the status lines of two
 * panel windows before the form closes.
 */
#include "shell/Modcontrol.h"

#include "dialogs/CheckList.h"
#include "windows/Hvvset16chflt.h"
#include "windows/Vmecanhviset12ch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

TModCtrlForm* ModCtrlForm = nullptr;

namespace {

constexpr int kKillEnable = 0;  // item indexes of CkLBoxMdCtrl
constexpr int kEndOfRamp = 2;
constexpr int kAdjust = 6;

// Clears a KRLP panel window's status line and turns its text black again (windows without a
// status line are left alone).
template <typename Window>
void ClearStatusLine(Window* w) {
    // Decided at compile time: a window type without StatusLabel1 gets an empty function instead
    // of a build error.
    if constexpr (requires { w->StatusLabel1->clear(); }) {
        if (!w || !w->StatusLabel1) return;
        QLabel* label = w->StatusLabel1;
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, Qt::black);
        label->setPalette(p);
        label->clear();
    }
}

}  // namespace

TModCtrlForm::TModCtrlForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ModCtrlForm"));
    setWindowTitle(QStringLiteral("Control"));

    CkLBoxMdCtrl = new QListWidget(this);
    CkLBoxMdCtrl->setObjectName(QStringLiteral("CkLBoxMdCtrl"));
    // The empty texts hold the places of unnamed items, so that the item index constants above
    // stay right.
    shell::FillCheckList(CkLBoxMdCtrl, {QStringLiteral("setKILENA"), QString(), QStringLiteral("setENDN"), QString(),
                                        QString(), QString(), QStringLiteral("setADJ")});
    // The end-of-ramp bit always goes out set; its box starts checked.
    shell::SetChecked(CkLBoxMdCtrl, kEndOfRamp, true);

    CkLBoxMdCtrl1 = new QListWidget(this);
    CkLBoxMdCtrl1->setObjectName(QStringLiteral("CkLBoxMdCtrl1"));
    shell::FillCheckList(CkLBoxMdCtrl1, {QStringLiteral("doCLEAR")});
    CkLBoxMdCtrl1->setFixedHeight(CkLBoxMdCtrl1->sizeHintForRow(0) + 2 * CkLBoxMdCtrl1->frameWidth() + 4);

    Button1 = new QPushButton(QStringLiteral("&Set"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(CkLBoxMdCtrl);
    layout->addWidget(CkLBoxMdCtrl1);
    layout->addWidget(Button1);
    resize(160, 240);
}

void TModCtrlForm::Button1Click() {
    uint16_t w = 0;
    if (shell::IsChecked(CkLBoxMdCtrl, kKillEnable)) w |= 1u << 14;
    if (shell::IsChecked(CkLBoxMdCtrl, kAdjust)) w |= 1u << 12;
    // The box is put back so that the form shows what is sent, as the next line sets bit 11 either
    // way.
    if (!shell::IsChecked(CkLBoxMdCtrl, kEndOfRamp)) shell::SetChecked(CkLBoxMdCtrl, kEndOfRamp, true);
    w |= 1u << 11;
    if (shell::IsChecked(CkLBoxMdCtrl1, 0)) {
        // Example: setKILENA and doCLEAR checked give 0x4000 + 0x0800 + 0x0040 = 0x4840.
        w |= 1u << 6;
        ClearStatusLine(HV835xxx);
        ClearStatusLine(HV831xxxf);
    }
    word_ = w;
    accept();
}
