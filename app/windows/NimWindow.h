// The common part of the two NIM control windows on the ModuleControlWindow frame: THV861xxx (the
// standard modules, CHVModNIMStd) and THV862xxx (the high-precision modules, CHVModNIMHP). One
// template serves both model families (their operations bear the same names).
//
// It builds the two channel panels side by side, A and B, each with its rows V set, V meas, I meas,
// I trip, Status, Vmax, Imax and Ramp, the LAM panel, the tool buttons and menus both windows
// share, and the commands on the selected channel: the value boxes of the set voltage, the current
// trip and the ramp, the start of the voltage change, the select-channel box with the letters A and
// B, the LAM status, renaming, the password box, the device information, the module setup and help.
// The windows add their refresh tick, how a typed value becomes a count, and their own tools.
//
// Channels are numbered as the NIM models number them: 1 = A, 2 = B. Every command that moves the
// model's channel cursor puts it back. The window never owns its model.
#pragma once

#include "windows/ModuleControlWindow.h"

#include <QMenu>
#include <QMenuBar>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QToolButton;

// What the windows of the NIM family share beyond the model they drive.
namespace nim {

// The text of a channel status byte: "Error" alone for bit 7; otherwise one part per bit, each
// followed by ", ": manual/remote (bit 1), positive/negative (bit 2), off/on (bit 3), kill
// enabled/disabled (bit 4), the direction (bit 5) only while ramping, ramp/stable (bit 6).
QString StatusText(uint8_t status);
// The text of a LAM status byte: "ILIM, " for bit 1, then bits 2 to 7 in order.
QString LamText(uint8_t lam);
// The letter of a channel (1 = A, 2 = B).
QString Letter(int channel);

// The frame of a NIM window: two panels side by side with their row captions and units, no module
// line and no group status words, a 100 ms refresh, the module label as the registry names it.
FrameParameters FrameFor(const QString& caption, const QString& objectName, int screenPair);

}  // namespace nim

template <class Model>
class NimWindow : public ModelWindow<Model> {
    using Frame = ModelWindow<Model>;

public:
    NimWindow(const FrameParameters& parameters, QWidget* parent);
    ~NimWindow() override;

    // ----- services -----
    // The channel the menu commands act on (1 = A, 2 = B) and its choice; the label of the
    // selected channel is black, the other gray.
    int NimChannel() const { return this->SelectedChannel() + 1; }
    void SelectNimChannel(int channel) { this->SelectChannel(channel - 1); }
    bool SetupAccess() const { return setupAccess_; }

    // ----- handlers shared by both windows -----
    void C1Click();   // select channel
    void V1Click();   // set voltage
    void I1Click();   // current trip
    void S1Click();   // start voltage change
    void R1Click();   // ramp
    void L1Click();   // LAM status
    void ToolButton10Click();  // device information
    void ToolButton2Click();   // module setup
    void ToolButton9Click() override;  // password box
    void ToolButton7Click() { ModuleControlWindow::OpenHelpFile(); }
    void helpfortavrHVM1Click() { ModuleControlWindow::OpenHelpFile(); }
    void exit1Click() { this->close(); }
    void Panel1MouseDown() { SelectNimChannel(1); }
    void Panel2MouseDown() { SelectNimChannel(2); }
    void ChLabel01Click() { RenameNimChannel(1); }
    void ChLabel02Click() { RenameNimChannel(2); }

    // ----- controls beyond the frame's -----
    QFrame* Panel3 = nullptr;  // LAM panel
    QLineEdit* LAMStat1 = nullptr;
    QLineEdit* LAMStat2 = nullptr;
    QLabel* LAMStatGr = nullptr;
    QToolButton* ToolButton2 = nullptr;   // module setup
    QToolButton* ToolButton7 = nullptr;   // help
    QToolButton* ToolButton10 = nullptr;  // device information
    QToolButton* ToolButton12 = nullptr;  // save measurement
    QToolButton* ToolButton9 = nullptr;   // password

    using Frame::Panels;

protected:
    using Frame::module_;

    // ----- what a window adds -----
    // Sends the typed set voltage (volts) or current trip (milliamperes) with the model's cursor
    // on the selected channel. False when the value does not fit what the module takes: the
    // command then refuses it and sends nothing. A read the value depends on that went unanswered
    // is told by the window itself, sends nothing and counts as handled (true).
    virtual bool SendSetVoltage(double volts) = 0;
    virtual bool SendCurrentTrip(double milliamperes) = 0;
    // Access codes: the module-setup code shows ToolButton2 and allows renaming.
    void ApplyAccess(bool flash, bool adjustment, bool setup) override;

    // ----- building (the windows call these in the order of their tool bar) -----
    // ToolButton10, the module list, ToolButton2, ToolButton12 (saving the measurement, hidden
    // until recording is on), a separator and ToolButton9.
    void AddInformationTools();
    // ToolButton7 and ToolButton6.
    void AddHelpTools();
    // The main menu's "&Files", "&Group  instructions" and "&Single instructions" with the window's
    // commands (which the channel and window pop-up menus hold as well), and a separator in the
    // window pop-up menu after them.
    template <class Window, size_t N>
    void AddInstructionMenus(const WindowCommand<Window> (&commands)[N]) {
        AddFilesMenu();
        QMenu* group = this->MainMenu->addMenu(QStringLiteral("&Group  instructions"));
        group->setObjectName(QStringLiteral("GroupInstructions1"));
        QMenu* single = this->MainMenu->addMenu(QStringLiteral("&Single instructions"));
        single->setObjectName(QStringLiteral("SingleInstructions1"));
        this->AddCommands(commands, ChannelCommand, this->PopupMenu1, single);
        this->AddCommands(commands, ModuleCommand, this->PopupMenu2, group);
        this->PopupMenu2->addSeparator();
    }
    // "&Timer" and "&Help" after the window's own menus.
    void AddTimerAndHelpMenus(std::function<void()> recordTime);

    // ----- for the refresh ticks -----
    // Panel 2 (and `lamToo`: the LAM field of channel B) shown exactly for two channels.
    void ShowChannelCount(int channels, bool lamToo);
    // The status text and colours of a channel from its status byte: the status field red with
    // "Error" for bit 7, else white with the text; the set voltage red while the channel is manual
    // or off (mask 0x0A).
    void ShowChannelStatus(int channel, uint8_t status);
    ChannelPanel* PanelOf(int channel) const { return Panels[channel == 2 ? 1 : 0]; }
    // The channel count of the module's identity (1 or 2), asked of the module.
    int ReadChannelCount();

    // ----- value entry -----
    // The typed number with its separator mended, or the conversion error box and nothing.
    static std::optional<double> TypedNumber(const QString& text);
    static std::optional<int64_t> TypedWhole(const QString& text);
    // The typed value of a channel command from 0 up to `limit`; with a limit of 0 (no maximum
    // known) nothing is accepted. Refused values are told.
    static std::optional<double> AcceptedValue(const QString& typed, double limit);
    void ShowRejected(const QString& text) const { ModuleControlWindow::RejectInput(text); }

    void showEvent(QShowEvent* event) override;
    char* ChannelNameSlot(int channel) override { return module_->ChannelName(static_cast<uint8_t>(channel + 1)); }
    // The frame's tools that this family does not have.
    void ToolButton17Click() override {}
    void ToolButton19Click() override {}
    void SaveAllClick() override {}
    void Devicemanual1Click() override {}
    void ShowGroupStatus(int) override {}

private:
    // The value box of a channel command: the selected channel's edit offered, the typed value
    // checked from 0 up to the limit that channel's maximum gives, then sent on that channel.
    template <class Limit, class Send>
    void ChannelValueBox(const QString& caption, QLineEdit* ChannelPanel::*edit, Limit limit, Send send);
    void AddFilesMenu();
    void RenameNimChannel(int channel);
    void BuildLamPanel();

    bool setupAccess_ = false;
};
