// The up-down arrows beside a number edit of the service dialogs. Each arrow moves the edit's
// number by the increment, kept within the range; the operator may still type any text into the
// edit, so the commands that take the edit's value check it themselves.
#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

class EditUpDown : public QWidget {
    Q_OBJECT
public:
    EditUpDown(QLineEdit* associate, int min, int max, QWidget* parent = nullptr);

    int Min() const { return min_; }
    int Max() const { return max_; }
    void SetMax(int max);
    int Increment() const { return increment_; }
    void SetIncrement(int increment) { increment_ = increment > 0 ? increment : 1; }
    // The position, kept within the range, written into the edit.
    int Position() const { return position_; }
    void SetPosition(int position);
    // One step from the number in the edit (from the last position when the edit holds none).
    void StepUp() { Step(increment_); }
    void StepDown() { Step(-increment_); }

    QToolButton* UpButton() const { return up_; }
    QToolButton* DownButton() const { return down_; }

signals:
    void Clicked();  // after a step by an arrow

private:
    void Step(int delta);

    QLineEdit* associate_;
    int min_;
    int max_;
    int increment_ = 1;
    int position_;
    QToolButton* up_;
    QToolButton* down_;
};
