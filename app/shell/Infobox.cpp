/*
 * Shows the program's name and release in a small dialog of fixed size. The constructor builds the
 * labels and the OK button with a provisional release text. Each time the dialog is shown,
 * showEvent calls FormActivate, which reads the file version, shortens it with ReleaseText and
 * puts it into the label.
 */
#include "shell/Infobox.h"

#include "platform/Release.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

TAboutbox* Aboutbox = nullptr;

TAboutbox::TAboutbox(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Aboutbox"));
    setWindowTitle(QStringLiteral("Info of Hevoran"));
    // A fixed dialog border with only the system menu.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);

    auto* outer = new QVBoxLayout(this);
    auto* bevel = new QFrame(this);
    bevel->setObjectName(QStringLiteral("Bevel1"));
    bevel->setFrameShape(QFrame::Box);
    bevel->setFrameShadow(QFrame::Sunken);
    auto* inner = new QVBoxLayout(bevel);
    Label1 = new QLabel(QStringLiteral("tavr Morandik GmbH"), bevel);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label2 = new QLabel(QStringLiteral("Hevoran"), bevel);
    Label2->setObjectName(QStringLiteral("Label2"));
    QFont big = Label2->font();
    big.setPointSize(big.pointSize() + 6);
    big.setBold(true);
    Label2->setFont(big);
    // Provisional text, replaced when the dialog is shown.
    ReleaseLabel = new QLabel(QStringLiteral("release  1.00"), bevel);
    ReleaseLabel->setObjectName(QStringLiteral("ReleaseLabel"));
    for (QLabel* l : {Label1, Label2, ReleaseLabel}) {
        l->setAlignment(Qt::AlignCenter);
        inner->addWidget(l);
    }
    outer->addWidget(bevel);
    auto* row = new QHBoxLayout();
    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    // As the default button it also answers the Enter key.
    BitBtn1->setDefault(true);
    row->addStretch();
    row->addWidget(BitBtn1);
    row->addStretch();
    outer->addLayout(row);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    setFixedSize(320, 190);
}

QString TAboutbox::ReadVersionValue(const QString& key) { return platform::VersionValue(key); }

QString TAboutbox::ReleaseText(const QString& fileVersion) {
    int i = fileVersion.size() - 1;
    while (i >= 0 && fileVersion.at(i).isDigit() && fileVersion.at(i).unicode() < 128) --i;
    // Reached when the text is empty or consists of digits only. There is no separator to cut at,
    // so the release stays blank.
    if (i < 0) return QString();
    return fileVersion.left(i);
}

void TAboutbox::FormActivate() { ReleaseLabel->setText(ReleaseText(ReadVersionValue(QStringLiteral("FileVersion")))); }

// The version is read on every showing, not once in the constructor.
void TAboutbox::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormActivate();
}
