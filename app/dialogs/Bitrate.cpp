/*
 * Offers a fixed list of bit rates and, on Apply, either announces the chosen one to the modules
 * or keeps it for the caller, depending on the mode. The caller sets the mode before showing the
 * dialog and, in mode 1, fetches the result afterwards. Closing sends nothing and leaves the kept
 * rate as it is.
 */
#include "dialogs/Bitrate.h"

#include "platform/Clock.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TBtrForm* BtrForm = nullptr;

TBtrForm::TBtrForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("BtrForm"));
    setWindowTitle(QStringLiteral("Bit rate"));

    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    // A fixed list: only the rates the modules know can be chosen.
    ComboBox1->setEditable(false);
    ComboBox1->addItems({QStringLiteral("20"), QStringLiteral("50"), QStringLiteral("100"), QStringLiteral("125"),
                         QStringLiteral("250")});
    // Nothing is selected until the first showing, which lets FormActivate tell a fresh dialog
    // from one with an earlier choice.
    ComboBox1->setCurrentIndex(-1);

    Button1 = new QPushButton(QStringLiteral("&Apply"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setAutoDefault(false);
    connect(Button1, &QPushButton::clicked, this, [this] { ApplyClick(); });
    Button2 = new QPushButton(QStringLiteral("&Close"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setAutoDefault(false);
    connect(Button2, &QPushButton::clicked, this, [this] { CloseClick(); });

    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(ComboBox1);
    row->addWidget(new QLabel(QStringLiteral("kbit/s"), this));
    layout->addLayout(row);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    layout->addLayout(buttons);
}

void TBtrForm::FormActivate() {
    // An earlier choice survives hiding and showing again.
    if (ComboBox1->currentIndex() < 0) ComboBox1->setCurrentIndex(ComboBox1->findText(QStringLiteral("125")));
}

void TBtrForm::ApplyClick() {
    bool ok = false;
    const int rate = ComboBox1->currentText().toInt(&ok);
    // An empty text fails the conversion. The upper limit keeps the rate within the byte that mode
    // 1 stores; the largest item is 250.
    if (!ok || rate <= 0 || rate > 255) return;  // nothing chosen
    if (mode_ == 0) {
        // The elements not listed are zero.
        const uint8_t enterConfiguration[9] = {1, 0xC8};
        const uint8_t leaveConfiguration[9] = {1, 0xC4};
        // The order matters: the rate goes out between the enter and leave messages, with a pause
        // after each message. The pauses add up to 160 ms for one Apply.
        sender_.SendService(enterConfiguration);
        platform::WaitMs(20);
        sender_.SendService(enterConfiguration);
        platform::WaitMs(20);
        sender_.SendService(enterConfiguration);
        platform::WaitMs(50);
        sender_.SendBitRate(static_cast<uint16_t>(rate));
        platform::WaitMs(50);
        sender_.SendService(leaveConfiguration);
        platform::WaitMs(20);
    } else if (mode_ == 1) {
        bitRate_ = static_cast<uint8_t>(rate);
    }
}

void TBtrForm::CloseClick() { close(); }

void TBtrForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormActivate();
}
