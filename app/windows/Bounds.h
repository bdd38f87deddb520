// Form TBoundForm (form object BoundForm, "Bounds for voltage or curent"): asks whether the
// operator wants to enter a voltage bound or a current bound, then opens that bound dialog of the
// window that opened the chooser. The KRLP windows' key B sets the module's device class and the
// window's two bound dialogs, then shows the chooser modally. Created once at program start,
// shown and hidden until exit.
#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>

class QPushButton;

class TBoundForm : public QDialog {
    Q_OBJECT
public:
    explicit TBoundForm(QWidget* parent = nullptr);

    uint8_t SetDeviceClass(uint8_t deviceClass) { return deviceClass_ = deviceClass; }
    uint8_t GetDeviceClass() const { return deviceClass_; }
    // The bound dialogs of the window that opens the chooser (its Vbounds2Click and
    // Ibounds2Click); the chooser never reaches another window's module. Null: none.
    void SetBoundDialogs(std::function<void()> voltage, std::function<void()> current);
    // Whether a button opens a bound dialog for the device class set.
    static bool HasBounds(uint8_t deviceClass);

    // ----- handlers -----
    void Button2Click();  // "&V bounds"
    void Button1Click();  // "&I bounds"

    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Choose(const std::function<void()>& dialog);
    uint8_t deviceClass_ = 0;
    std::function<void()> voltage_;
    std::function<void()> current_;
};

extern TBoundForm* BoundForm;
