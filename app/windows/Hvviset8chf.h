// Form THV834xxx (form object HV834xxx): the control window of the multi-channel modules (device class 7), an eight-channel window on the
// ModuleControlWindow frame. Created once at program start, shown and hidden until exit; it never
// owns its model.
#pragma once

#include "windows/EightChannelWindow.h"

class CHVMod244SHP;

class THV834xxx : public EightChannelWindow<CHVMod244SHP> {
    Q_OBJECT
public:
    explicit THV834xxx(QWidget* parent = nullptr);
};

extern THV834xxx* HV834xxx;
