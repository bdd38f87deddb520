// Form TCfgNIM (form object CfgNIM): the set-up dialog of the NIM modules, "Configurations of JPV".
// Created once at program start, shown (not modal) from the "Module setup" button of the standard
// and the high-precision NIM window, and hidden when closed.
//
// It works on the module of the window that serves its device class (classes 10 and 13: the
// standard window THV861xxx, 11 and 12: the high-precision window THV862xxx) and does nothing while
// that window holds none. It edits the module's CAN bit rate, or the auto-start masks of its
// channels A and B bit by bit. While shown it polls the module every second and keeps that
// window's refresh off; closing it lets the window refresh again.
#pragma once

#include <QDialog>

#include <cstdint>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class VclTimer;

class TCfgNIM : public QDialog {
    Q_OBJECT
public:
    explicit TCfgNIM(QWidget* parent = nullptr);

    // The device class of the module to set up (chooses the window and the model family); no other
    // effect.
    void SetDeviceClass(uint8_t deviceClass) { deviceClass_ = deviceClass; }
    uint8_t DeviceClass() const { return deviceClass_; }

    // The bit rates a module takes, in kbit/s.
    static bool AcceptedBitRate(int64_t kbits);

    // ----- handlers -----
    void FormCreate();
    void FormActivate();
    void FormClose();
    void Timer1Timer();      // poll
    void ComboBox1Change();  // what is edited
    // A key pressed in Edit1: Enter writes (as "&Ok" does), any other key stops the poll.
    void Edit1KeyPress(int key);
    void Button1Click();  // "&Cancel"
    void Button2Click();  // "&Ok"

    // ----- controls -----
    QComboBox* ComboBox1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLabel* StaticText1 = nullptr;
    QLabel* StaticText2 = nullptr;
    QListWidget* CheckListBox1 = nullptr;
    QListWidget* CheckListBox2 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    VclTimer* Timer1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool Standard() const { return deviceClass_ == 10 || deviceClass_ == 13; }
    // The refresh timer of the window that serves the device class.
    VclTimer* WindowTimer() const;
    // Runs `step` with the model of that window (nothing when it holds none).
    template <class Step>
    void WithModule(Step&& step);
    template <class Model>
    void Poll(Model& m);
    // The Enter handling; false when the typed bit rate is no whole number (nothing written).
    bool Write();
    template <class Model>
    bool Write(Model& m);
    void ShowMaskLists(bool shown, bool second);
    static void CheckMask(QListWidget* list, const QString& number);
    static uint8_t MaskOf(const QListWidget* list);

    uint8_t deviceClass_ = 0;
};

extern TCfgNIM* CfgNIM;
