// A registry host for tests that need none of the main window: timers are left alone, the bus
// status reads "OK", line 0, no fast communication, no service switch, and finished maps are
// dropped. Override what a test needs otherwise.
#pragma once

#include "bus/Cancom.h"

struct QuietRegistryHost : RegistryHost {
    void SwitchReadStatTimerOn() override {}
    void SetLogOnTimerEnabled(bool) override {}
    bool GesStatTimerRunning() const override { return true; }
    bool StatusReadFlag() const override { return true; }
    QString BusStatusText() const override { return "OK"; }
    void CloseMainWindow() override {}
    uint16_t CanLine() const override { return 0; }
    bool FastCommunication() const override { return false; }
    bool ServiceSwitch() const override { return false; }
    uint16_t KpzFlashModuleId() const override { return 0; }
    void ShowModuleMap(std::vector<MapLabel>) override {}
};
