// Form THV833xxx (form object HV833xxx): the control window of the voltage-and-current 8-channel modules (device class 6), an eight-channel window on the
// ModuleControlWindow frame. Created once at program start, shown and hidden until exit; it never
// owns its model.
#pragma once

#include "windows/EightChannelWindow.h"

class CHVMod8Std;

class THV833xxx : public EightChannelWindow<CHVMod8Std> {
    Q_OBJECT
public:
    explicit THV833xxx(QWidget* parent = nullptr);
};

extern THV833xxx* HV833xxx;
