/*
 * Shows and edits two settings of a module: its bit rate, or the auto-start masks of up to two
 * channels. ComboBox1 decides which, and polling, display and writing all branch on its index.
 * Each access goes through WithModule, which picks the window and model type from the device class
 * and skips the step when there is no module. Poll leaves its readings as text in Edit1 and Edit2;
 * for the masks these edits are hidden and only carry the numbers to the check lists. Showing the
 * dialog starts the poll, typing stops it, and a successful write starts it again.
 */
#include "windows/Cfgjpv.h"

#include "bus/CCommunication.h"
#include "dialogs/ServiceTarget.h"
#include "models/CHVModNIMHP.h"
#include "models/CHVModNIMStd.h"
#include "platform/OperatorDialogs.h"
#include "platform/ScreenPlacement.h"
#include "platform/VclTimer.h"
#include "windows/Hvvset2chhp.h"
#include "windows/Hvvset2chstd.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

TCfgNIM* CfgNIM = nullptr;

namespace {

// The bits of a channel's auto-start mask, item k standing for bit k.
const char* const kMaskItems[4] = {"actual voltage ramp", "actual set voltage", "actual current trip",
                                   "activate auto start"};

// Row order matters here: CheckMask and MaskOf take the row number as the bit number. The items
// are checkable but not selectable, so a click changes a tick and nothing else.
QListWidget* MaskList(QWidget* parent, const char* name) {
    auto* list = new QListWidget(parent);
    list->setObjectName(QString::fromLatin1(name));
    for (const char* text : kMaskItems) {
        auto* item = new QListWidgetItem(QString::fromLatin1(text), list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    // As large as its four items with their whole captions, also while the dialog is first shown
    // at the size it had with the lists hidden.
    QSize items;
    // The width is that of the widest item, the height the sum of all. Four items 18 pixels high
    // in a list with a frame width of 1 give 72 + 2 * 1 + 4 = 78.
    for (int k = 0; k < list->count(); ++k) {
        const QSize item = list->sizeHintForIndex(list->indexFromItem(list->item(k)));
        items = QSize(std::max(items.width(), item.width()), items.height() + item.height());
    }
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const int frame = 2 * list->frameWidth() + 4;
    list->setMinimumWidth(items.width() + frame);
    list->setFixedHeight(items.height() + frame);
    return list;
}

// Gives the module time after a write before it is read again. Without a driver or a delay
// function there is no wait.
void Pause500() {
    if (CanDriver && CanDriver->CanDelay) CanDriver->CanDelay(500);
}

// Runs `step` on the channel, the model's cursor saved and put back.
template <class Model, class Step>
void OnChannel(Model& m, int channel, Step&& step) {
    // The model belongs to the window and has one channel cursor, so the window must find it where
    // it was. Channels are counted from 1 here: A is 1, B is 2.
    const uint8_t saved = m.GetChannel();
    m.SelectChannel(static_cast<uint8_t>(channel));
    step();
    m.SelectChannel(saved);
}

}  // namespace

TCfgNIM::TCfgNIM(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CfgNIM"));
    setWindowTitle(QStringLiteral("Configurations of JPV"));
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->addItems({QStringLiteral("bit rate"), QStringLiteral("bitmask of the auto start function")});
    // No selection yet; FormActivate recognises the first showing by the negative index.
    ComboBox1->setCurrentIndex(-1);
    // The activated signal comes from the operator's choice only, not from setCurrentIndex, so
    // code that sets the index must bring the controls in line itself, as FormActivate does.
    connect(ComboBox1, QOverload<int>::of(&QComboBox::activated), this, [this](int) { ComboBox1Change(); });
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    // The filter sees keys before the edit and before the dialog, which would otherwise take Enter
    // for its default button.
    Edit1->installEventFilter(this);
    Label1 = new QLabel(QStringLiteral("kbit/s"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Edit2 = new QLineEdit(this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    StaticText1 = new QLabel(QStringLiteral("Channel A"), this);
    StaticText1->setObjectName(QStringLiteral("StaticText1"));
    StaticText2 = new QLabel(QStringLiteral("Channel B"), this);
    StaticText2->setObjectName(QStringLiteral("StaticText2"));
    CheckListBox1 = MaskList(this, "CheckListBox1");
    CheckListBox2 = MaskList(this, "CheckListBox2");
    Button1 = service::MakeButton(this, QStringLiteral("&Cancel"), "Button1", [this] { Button1Click(); });
    Button2 = service::MakeButton(this, QStringLiteral("&Ok"), "Button2", [this] { Button2Click(); });
    Timer1 = new VclTimer(this, 1000, false);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->SetOnTimer([this] { Timer1Timer(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ComboBox1);
    auto* values = new QHBoxLayout;
    values->addWidget(Edit1);
    values->addWidget(Label1);
    values->addWidget(Edit2);
    values->addStretch();
    layout->addLayout(values);
    auto* masks = new QGridLayout;
    masks->addWidget(StaticText1, 0, 0);
    masks->addWidget(StaticText2, 0, 1);
    masks->addWidget(CheckListBox1, 1, 0);
    masks->addWidget(CheckListBox2, 1, 1);
    layout->addLayout(masks);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    layout->addLayout(buttons);
    // Must come last, as it hides and disables controls that have to exist by then.
    FormCreate();
}

// Takes the wide type so that the check comes before any narrowing: 65556 cast to 16 bits would be
// 20 and pass.
bool TCfgNIM::AcceptedBitRate(int64_t kbits) {
    return kbits == 20 || kbits == 50 || kbits == 100 || kbits == 125 || kbits == 250;
}

// Starts in the bit rate layout, with everything that belongs to the masks hidden and disabled.
// ComboBox1Change and FormActivate switch from there.
void TCfgNIM::FormCreate() {
    for (QWidget* w : {static_cast<QWidget*>(CheckListBox1), static_cast<QWidget*>(CheckListBox2),
                       static_cast<QWidget*>(StaticText1), static_cast<QWidget*>(StaticText2)}) {
        w->setVisible(false);
        w->setEnabled(false);
    }
    Edit2->setVisible(false);
    Edit2->setEnabled(false);
    PlaceWindowFromScreenFile(this, 13);
}

// ----- the module of the serving window -------------------------------------------------------------

VclTimer* TCfgNIM::WindowTimer() const {
    // Null when the window does not exist, so callers test the result before use.
    if (Standard()) return HV861xxx ? HV861xxx->TimerHVChRefresh : nullptr;
    return HV862xxx ? HV862xxx->TimerHVChRefresh : nullptr;
}

template <class Step>
void TCfgNIM::WithModule(Step&& step) {
    // The two models are separate types, so `step` is compiled for both and has to be a generic
    // lambda. It may not run at all; callers that want a result give it a starting value first.
    if (Standard()) {
        if (CHVModNIMStd* m = HV861xxx ? HV861xxx->GetModule() : nullptr) step(*m);
    } else if (CHVModNIMHP* m = HV862xxx ? HV862xxx->GetModule() : nullptr) {
        step(*m);
    }
}

// ----- polling --------------------------------------------------------------------------------------

void TCfgNIM::Timer1Timer() {
    // Also called directly by ComboBox1Change when fresh values are needed at once.
    WithModule([this](auto& m) { Poll(m); });
}

template <class Model>
void TCfgNIM::Poll(Model& m) {
    // The window waits while the dialog talks to its module.
    if (VclTimer* t = WindowTimer()) t->SetEnabled(false);
    // With no selection nothing is read, but the window's refresh has been stopped all the same.
    if (ComboBox1->currentIndex() == 0) {
        // The standard modules do not tell their bit rate.
        Edit1->setText(Standard() ? QStringLiteral("Not readable!") : QString::number(m.ReadBitRate()));
    } else if (ComboBox1->currentIndex() == 1) {
        // Only the hidden edits get the new masks. The check lists are left alone, so ticks the
        // operator has changed but not yet written survive the poll.
        OnChannel(m, 1, [&] { Edit1->setText(QString::number(m.ReadAutoStartMask())); });
        const bool two = m.ReadModuleInfo().channels >= 2;
        if (two) OnChannel(m, 2, [&] { Edit2->setText(QString::number(m.ReadAutoStartMask())); });
        CheckListBox2->setVisible(two);
    }
}

void TCfgNIM::ComboBox1Change() {
    // Has to run first: it fills Edit1 and Edit2 with the module's present masks, which CheckMask
    // decodes below. Otherwise the lists would be ticked from older text, such as a bit rate.
    Timer1Timer();
    if (ComboBox1->currentIndex() == 0) {
        ShowMaskLists(false, false);
        Edit1->setEnabled(true);
        Edit1->setVisible(true);
        Edit2->setEnabled(false);
        Edit2->setVisible(false);
        Label1->setText(QStringLiteral("kbit/s"));
    } else if (ComboBox1->currentIndex() == 1) {
        Edit1->setEnabled(false);
        Edit1->setVisible(false);
        Edit2->setEnabled(false);
        Edit2->setVisible(false);
        Label1->clear();
        // Stays false without a module, and then only the list of channel A is shown.
        bool two = false;
        WithModule([&](auto& m) { two = m.ReadModuleInfo().channels >= 2; });
        ShowMaskLists(true, two);
        CheckMask(CheckListBox1, Edit1->text());
        if (two) CheckMask(CheckListBox2, Edit2->text());
    }
}

// `second` counts only together with `shown`, so (false, true) hides both lists.
void TCfgNIM::ShowMaskLists(bool shown, bool second) {
    for (QWidget* w : {static_cast<QWidget*>(CheckListBox1), static_cast<QWidget*>(StaticText1)}) {
        w->setVisible(shown);
        w->setEnabled(shown);
    }
    for (QWidget* w : {static_cast<QWidget*>(CheckListBox2), static_cast<QWidget*>(StaticText2)}) {
        w->setVisible(shown && second);
        w->setEnabled(shown && second);
    }
}

// Text that is no number converts to 0 and clears every tick. The number 9 is 1001 in binary and
// ticks items 0 and 3, the voltage ramp and the activation.
void TCfgNIM::CheckMask(QListWidget* list, const QString& number) {
    const int mask = number.trimmed().toInt();
    for (int k = 0; k < list->count(); ++k) list->item(k)->setCheckState(mask & (1 << k) ? Qt::Checked : Qt::Unchecked);
}

// The reverse of CheckMask: ticks on items 0 and 3 give 1 | 8 = 9.
uint8_t TCfgNIM::MaskOf(const QListWidget* list) {
    uint8_t mask = 0;
    for (int k = 0; k < list->count(); ++k)
        if (list->item(k)->checkState() == Qt::Checked) mask = static_cast<uint8_t>(mask | (1 << k));
    return mask;
}

// ----- writing --------------------------------------------------------------------------------------

void TCfgNIM::Edit1KeyPress(int key) {
    // Any other key counts as typing, cursor keys included. The poll then stays off until a write
    // succeeds or the dialog is shown again.
    if (key != Qt::Key_Return && key != Qt::Key_Enter) {
        Timer1->SetEnabled(false);  // the poll leaves what the operator types alone
        return;
    }
    Write();
}

bool TCfgNIM::Write() {
    // Without a module the step is skipped and this stays true, so "&Ok" can still close the
    // dialog.
    bool written = true;
    WithModule([&](auto& m) { written = Write(m); });
    // After a text that is no number the poll stays off, so the operator can mend what he typed.
    if (written) Timer1->SetEnabled(true);
    return written;
}

template <class Model>
bool TCfgNIM::Write(Model& m) {
    // Returns false only for text that is no whole number. A number outside the accepted rates
    // brings up the message, but still returns true: the field goes back to the module's rate, the
    // poll resumes and "&Ok" closes the dialog.
    if (ComboBox1->currentIndex() == 0) {
        const std::optional<int64_t> kbits = service::TypedInteger(Edit1->text());
        if (!kbits) return false;
        // A rate the module already has is not sent again, and no pause is spent on it.
        if (*kbits == m.ReadBitRate()) return true;
        if (AcceptedBitRate(*kbits)) {
            // The cast loses nothing, as the accepted rates end at 250.
            m.SetBitRate(static_cast<uint16_t>(*kbits));
            Pause500();
        } else {
            platform::MessageBox(QStringLiteral("Wrong bitrate, only 20, 50, 100, 125 or 250 kbit/s allowed!"),
                                 QStringLiteral("tavrHVM"));
        }
        // Reads back after the pause, so the field shows what the module reports and not what was
        // typed.
        Edit1->setText(QString::number(m.ReadBitRate()));
        update();
    } else if (ComboBox1->currentIndex() == 1) {
        // Only a mask that differs from the module's is sent, each followed by a pause.
        auto writeMask = [&](int channel, QListWidget* list) {
            // The ticks are the source here, not the hidden edits, which hold what the module last
            // reported.
            const uint8_t mask = MaskOf(list);
            OnChannel(m, channel, [&] {
                if (mask == m.ReadAutoStartMask()) return;
                m.SetAutoStartMask(mask);
                Pause500();
            });
        };
        writeMask(1, CheckListBox1);
        // Asks for the channel count again, so that channel 2 is never selected on a module with
        // one channel.
        if (m.ReadModuleInfo().channels >= 2) writeMask(2, CheckListBox2);
    }
    return true;
}

void TCfgNIM::Button1Click() { close(); }

void TCfgNIM::Button2Click() {
    // On false the dialog stays open with the poll off and the typed text untouched.
    if (Write()) close();
}

// ----- showing and closing --------------------------------------------------------------------------

void TCfgNIM::FormActivate() {
    // In bit rate mode the field is filled by the first tick of this timer; in mask mode
    // ComboBox1Change below reads at once.
    Timer1->SetEnabled(true);
    Edit2->setEnabled(false);
    Edit2->setVisible(false);
    if (ComboBox1->currentIndex() < 0) {
        ComboBox1->setCurrentIndex(0);
        Edit1->setEnabled(true);
        Edit1->setVisible(true);
    }
    if (ComboBox1->currentIndex() == 0) {
        Label1->setText(QStringLiteral("kbit/s"));
    } else {
        Label1->clear();
        Edit1->setEnabled(false);
        Edit1->setVisible(false);
        // Both lists appear for the moment; ComboBox1Change then hides the second one if the
        // module has a single channel.
        ShowMaskLists(true, true);
        ComboBox1Change();
    }
}

void TCfgNIM::FormClose() {
    // The poll has to stop before the window's timer starts, because each poll switches that timer
    // off. The device class must still be the one that was polled, or another window's timer would
    // be started and this one left off.
    Timer1->SetEnabled(false);
    // The window whose module the dialog polled refreshes again.
    if (VclTimer* t = WindowTimer()) t->SetEnabled(true);
}

void TCfgNIM::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, for example on restoring a minimised window.
    // They are no new opening and must not restart a poll that typing has stopped.
    if (!event->spontaneous()) FormActivate();
}

void TCfgNIM::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    // Covers every way of closing, as each one hides the dialog. Minimising is spontaneous and
    // leaves the poll running.
    if (!event->spontaneous()) FormClose();
}

// Keys other than Enter go on to the edit after Edit1KeyPress has seen them.
bool TCfgNIM::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Edit1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        Edit1KeyPress(key);
        if (key == Qt::Key_Return || key == Qt::Key_Enter) return true;  // no default button closes the dialog
    }
    return QDialog::eventFilter(watched, event);
}
