/*
 * Steps the number in a line edit with two arrows: the edit's text is the starting point, the
 * stored position is the fallback, and Clicked goes out only after the new number is written back.
 */
#include "dialogs/EditUpDown.h"

#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

EditUpDown::EditUpDown(QLineEdit* associate, int min, int max, QWidget* parent)
    : QWidget(parent), associate_(associate), min_(min), max_(std::max(min, max)), position_(min) {
    up_ = new QToolButton(this);
    up_->setArrowType(Qt::UpArrow);
    down_ = new QToolButton(this);
    down_->setArrowType(Qt::DownArrow);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (QToolButton* b : {up_, down_}) {
        b->setFixedSize(18, 11);
        b->setAutoRepeat(true);
        column->addWidget(b);
    }
    connect(up_, &QToolButton::clicked, this, [this] {
        StepUp();
        emit Clicked();
    });
    connect(down_, &QToolButton::clicked, this, [this] {
        StepDown();
        emit Clicked();
    });
}

// Lowering the limit pulls the stored position down but leaves the edit's text alone until the
// next step.
void EditUpDown::SetMax(int max) {
    max_ = std::max(min_, max);
    if (position_ > max_) position_ = max_;
}

void EditUpDown::SetPosition(int position) {
    position_ = std::clamp(position, min_, max_);
    if (associate_) associate_->setText(QString::number(position_));
}

void EditUpDown::Step(int delta) {
    bool typed = false;
    const long long current = associate_ ? associate_->text().trimmed().toLongLong(&typed) : 0;
    // With a maximum of 500 and an increment of 1, a typed 900 counts as 500, so up stays at 500
    // and down gives 499.
    const long long from = typed ? std::clamp<long long>(current, min_, max_) : position_;
    SetPosition(static_cast<int>(std::clamp<long long>(from + delta, min_, max_)));
}
