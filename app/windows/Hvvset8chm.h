// Form THV832xx3 (form object HV832xx3): the control window of the multi-voltage 8-channel modules (device class 3), an eight-channel window on the
// ModuleControlWindow frame. Created once at program start, shown and hidden until exit; it never
// owns its model.
#pragma once

#include "windows/EightChannelWindow.h"

class CHVMod24SHP;

class THV832xx3 : public EightChannelWindow<CHVMod24SHP> {
    Q_OBJECT
public:
    explicit THV832xx3(QWidget* parent = nullptr);
};

extern THV832xx3* HV832xx3;
