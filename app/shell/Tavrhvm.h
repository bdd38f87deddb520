// The main window THVMainForm (form object HVMainForm): module map of eight banks, status panel,
// tool bar, main menu; owner of the module registry from the first connection to the end.
#pragma once

#include <QColor>
#include <QMainWindow>
#include <QPoint>
#include <QString>

#include <vector>

#include "bus/Cancom.h"  // MapLabel
#include "models/CHVModIOStd.h"  // TNmt
#include "platform/OperatorDialogs.h"
#include "platform/ScreenPlacement.h"

class QAction;
class QLabel;
class QMenu;
class QPainter;
class QToolBar;
class QToolButton;
class QFrame;
class TCANComunicator;
class VclTimer;

class THVMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit THVMainForm(QWidget* parent = nullptr);
    ~THVMainForm() override;

    // ----- services for the other windows -----
    TCANComunicator* GetCommunicator() const { return Registry; }
    // The settings folder followed by the name (a file name or a relative path).
    static QString SettingsFilePath(const QString& name);

    // ----- module map -----
    // The registry builds the texts of the map outside painting; a paint only draws them.
    void SetMapLabels(std::vector<MapLabel> labels);
    const std::vector<MapLabel>& MapLabels() const { return mapLabels_; }
    // The client area (below the menu) in whose coordinates the map texts stand.
    QWidget* ClientArea() const { return client_; }

    // ----- handlers -----
    void FormCreate();
    void FormActivate();
    void FormShow();
    void FormPaint(QPainter& painter);
    void FormDestroy();
    void Savescreen1Click();
    void Colors1Click();
    void Profile1Click();
    // Profiles (ProfileWriter.cpp, ProfileLoader.cpp): File > "&Save a profile", "&Open a profile".
    void Saveaprofile1Click();
    void Openaprofile1Click();
    void ToolButton1Click();  // CAN hardware setup
    void ToolButton2Click();  // DLL version
    void ToolButton3Click();  // Info
    void ToolButton4Click();  // Exit
    void ToolButton6Click();  // Crate monitoring unit
    void ToolButton7Click();  // Enter a password
    void ToolButton8Click();  // Reset CAN
    void HelpofHevoran1Click();
    // Configuration menu (IdentifierMenu.cpp): the identifier dialog for every module that carries
    // the cursor, and the bit-rate dialog; both with the log-on, status and refresh timers stopped.
    void Identifier1Click();
    void Bitrate1Click();

    // ----- program exit (ExitSequence.cpp) -----
    // The exit question with the optional switch-off of every channel: true after Yes or No,
    // false after Cancel.
    bool AskRampDownOnExit();
    // What the close handler leaves the window to do: None keeps the program running.
    enum class CloseAction { None, Hide, Free };
    void FormClose(CloseAction& action);
    // The end of the program without its exit question (after Abort, or when the program is told
    // to end by a signal): every module is logged off, as at the normal exit, and the driver
    // connection is released; no channel is switched and nothing is asked. Runs once.
    void ReleaseForExit();

    // ----- service menus (ServiceMenus.cpp) -----
    void KPV1Click();          // flash all modules of the KPV series
    void KPZ1Click();          // flash all modules of the KPZ family
    void Temperature1Click();  // temperature dialog

    // ----- measurement-data logger (MeasDataLogger.cpp) -----
    class THVRefrMeasDataThread;
    void O1Click();                // File > "Save measurement data file": choose the file, start a run
    void Measurementdata1Click();  // Configuration > "Measurement data": the number of scans
    THVRefrMeasDataThread* MeasDataRun = nullptr;  // the run started last; null once it is gone

    // ----- module map interaction (MapInteraction.cpp) -----
    // Mouse on the map (client coordinates): left opens the module's control window, middle
    // removes a KRLP module with the service switch; keys: arrows move the cursor, Enter opens;
    // hover: the module's hint.
    void FormMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int X, int Y);
    void FormKeyDown(int key, Qt::KeyboardModifiers shift);
    void FormMouseMove(Qt::KeyboardModifiers shift, int X, int Y);
    // The model of the registry entry with exactly this list name (null without one).
    void* FindModuleObject(const QString& name) const;

    // Called by the driver binding once the twenty entry points are bound (starts the crate
    // keep-alive timer once the timers exist).
    void DriverBound();
    // Called by the CAN hardware dialog's Save after can.cfg was written: stops the log-on and
    // status timers and reconnects ("RESET CAN PC").
    void HardwareSettingsSaved();
    // Stops the refresh timers of the KRLP grid, KRLP panel, 16-channel KRLP and 16-channel
    // windows and closes them; the grid window lets go of its module.
    void CloseChannelWindows();
    // The registry is about to be replaced: every control window still open waits for its module
    // in the next registry and takes it again when it logs on there.
    void KeepOpenWindowsOnTheirModules();

    // ----- timers and their handlers (MainTimers.cpp) -----
    VclTimer* ActivateTimer1 = nullptr;        // 1100 ms, one shot: the start-up connection
    VclTimer* LogOnTimer = nullptr;            // log-on scan steps: 20, 500 or 1000 ms
    VclTimer* LogOnSlow = nullptr;             // 4000 ms after the last handled log-on
    VclTimer* ReadStatTimer = nullptr;         // 2000 ms, the first status reading
    VclTimer* GesStatTimer = nullptr;          // general status: 30000 ms, then 15000 ms
    VclTimer* CrateControl58KTimer = nullptr;  // 1000 ms crate keep-alive
    void CreateTimers();
    void ActivateTimer1Timer();
    void LogOnTimerTimer();
    void LogOnSlowTimer();
    void ReadStatTimerTimer();
    void GesStatTimerTimer();
    void CrateControl58KTimerTimer();
    // "Bus status: " and the line's bus status text (black for "OK", red otherwise).
    void ShowBusStatus();
    // One-byte line command [value] to identifier 0 of the line, then 20 ms.
    void SendLineCommand(unsigned char value);

    // ----- pop-up menu: group-0 broadcasts, live insertion (GroupBroadcast.cpp) and the
    //       ramp-down configurations of all KRLP channels (RampDownConfig.cpp) -----
    void BuildPopupMenu();
    // Right mouse button (or the menu key) on the window: the ramp-down captions are brought up
    // to date, then the menu opens at the given screen position.
    void ShowPopupMenu(const QPoint& globalPos);
    void Vsetgroup1Click();
    void Isetgroup1Click();
    void Eventmask01Click();
    void On1Click();
    void Off1Click();
    void Voltage1Click();
    void Current1Click();
    void ControlClick();
    void Eventmask1Click();
    void Eventchannelmask1Click();
    void Liveinsertion1Click();
    void Setmonitoringexternalinhibit1Click();
    void Configurearampdowndelayedtripforallchannels1Click();
    void PopupMenu1Popup();
    // Group number (0 to 63) of a channel's own timeout and monitoring groups, for the device
    // class and channel count of its module; *mask gets the channel's member bit.
    static uint8_t TripGroupOfChannel(uint8_t channel, uint8_t deviceClass, uint8_t channels, uint16_t* mask);
    static uint8_t MonitoringGroupOfChannel(uint8_t channel, uint8_t deviceClass, uint8_t channels, uint16_t* mask);
    bool GetLiveInsertion() const { return LiveInsertion != 0; }

    // ----- controls (names as on the form) -----
    QLabel* BLabel[8] = {};
    QFrame* StatusPanel = nullptr;
    QLabel* StatLabel1 = nullptr;
    QLabel* StatLabel2 = nullptr;
    QLabel* StatLabel3 = nullptr;
    QToolBar* ToolBar1 = nullptr;
    QToolButton* ToolButton1 = nullptr;
    QToolButton* ToolButton2 = nullptr;
    QToolButton* ToolButton3 = nullptr;
    QToolButton* ToolButton4 = nullptr;
    QToolButton* ToolButton6 = nullptr;
    QToolButton* ToolButton7 = nullptr;
    QToolButton* ToolButton8 = nullptr;
    QMenu* File1 = nullptr;
    QMenu* Flash1 = nullptr;
    QMenu* Configuration1 = nullptr;
    QMenu* Option1 = nullptr;
    QMenu* Help1 = nullptr;
    QAction* Openaprofile1 = nullptr;
    QAction* Saveaprofile1 = nullptr;
    QAction* O1 = nullptr;
    QAction* exit2 = nullptr;
    QAction* KPV1 = nullptr;
    QAction* KFP1 = nullptr;
    QAction* KPZ1 = nullptr;
    QAction* Measurementdata1 = nullptr;
    QAction* Identifier1 = nullptr;
    QAction* Bitrate1 = nullptr;
    QAction* Temperature1 = nullptr;
    QAction* Password = nullptr;
    QAction* Savescreen1 = nullptr;
    QAction* Colors1 = nullptr;
    QAction* Profile1 = nullptr;
    QAction* HelpofHevoran1 = nullptr;
    QAction* Info1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* Vsetgroup1 = nullptr;
    QAction* Isetgroup1 = nullptr;
    QAction* Eventmask01 = nullptr;
    QMenu* Switch1 = nullptr;
    QAction* On1 = nullptr;
    QAction* Off1 = nullptr;
    QMenu* Rampspeed1 = nullptr;
    QAction* Voltage1 = nullptr;
    QAction* Current1 = nullptr;
    QAction* Control = nullptr;
    QAction* Eventmask1 = nullptr;
    QAction* Eventchannelmask1 = nullptr;
    QAction* Liveinsertion1 = nullptr;
    QAction* Setmonitoringexternalinhibit1 = nullptr;
    QAction* Configurearampdowndelayedtripforallchannels1 = nullptr;
    platform::FileRequest OpenDialog1;
    platform::FileRequest SaveDialog1;
    platform::FileRequest SaveDialog2;

    // ----- the window's own data -----
    unsigned char MapPaintFlag = 0;     // paint the map with fresh status
    unsigned char CloseConfirmed = 0;   // set once the exit question was answered
    char ClientName[128] = {};          // driver client name ("Hevoran")
    bool UserDefinitionsAccess = false;
    QString LastPassword;
    unsigned char LiveInsertion = 0;
    TCANComunicator* Registry = nullptr;  // owned; null before the first connection
    unsigned char StatusReadFlag = 0;
    float LastGroupValues[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // Vset, Iset, Vramp %, Iramp %
    TNmt Nmt;  // service sender: the exit broadcast and the pop-up menu's group messages

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    void BuildMenus();
    void LayoutStatusPanel();
    QWidget* client_ = nullptr;
    std::vector<MapLabel> mapLabels_;
    void ReleaseDriverConnection();
    bool exitCompleted_ = false;  // the close handler has run to its end once
};

extern THVMainForm* HVMainForm;
