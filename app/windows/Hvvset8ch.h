// Form THV832xxx (form object HV832xxx): the control window of the 8-channel modules of device classes 1 and 2, an eight-channel window on the
// ModuleControlWindow frame. Created once at program start, shown and hidden until exit; it never
// owns its model.
#pragma once

#include "windows/EightChannelWindow.h"

class CHVMod24SHP;

class THV832xxx : public EightChannelWindow<CHVMod24SHP> {
    Q_OBJECT
public:
    explicit THV832xxx(QWidget* parent = nullptr);
};

extern THV832xxx* HV832xxx;
