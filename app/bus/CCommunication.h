// The table of the twenty driver entry points, bound by name from the driver library
// that the start-up connection loads. Every bus operation of the program goes through
// the current table, reached through CanDriver.
#pragma once

#include "kovilink/kovilink.h"

#include <string>

class CCommunication {
public:
    // Loads the library file (by absolute path, from the program's own folder) and binds the
    // twenty entry points in slot order. On failure the program is told to end (see Bind).
    explicit CCommunication(const std::string& fileName);
    // An unbound table; tests fill the entry points with a recording driver.
    CCommunication() = default;
    CCommunication(const CCommunication&) = delete;
    CCommunication& operator=(const CCommunication&) = delete;
    ~CCommunication();

    PfnConnectCANHw2Driver ConnectCANHw2Driver = nullptr;
    PfnInitCanSystem InitCanSystem = nullptr;
    PfnInitCanEx InitCanEx = nullptr;
    PfnReInitCanSystem ReInitCanSystem = nullptr;
    PfnReInitCanClient ReInitCanClient = nullptr;
    PfnCanLogOnOff CanLogOnOff = nullptr;
    PfnLogOnOff LogOnOff = nullptr;
    PfnWrite2Can Write2Can = nullptr;
    PfnWrite2CanEx Write2CanEx = nullptr;
    PfnReadfCan ReadfCan = nullptr;
    PfnWriteReadfCan WriteReadfCan = nullptr;
    PfnWriteReadRTRfCan WriteReadRTRfCan = nullptr;
    PfnWriteReadfCanOpen WriteReadfCanOpen = nullptr;
    PfnReadfBuff ReadfBuff = nullptr;
    PfnCanRcvEvnt CanRcvEvnt = nullptr;
    PfnCanDelay CanDelay = nullptr;
    PfnCanDelayUS CanDelayUS = nullptr;
    PfnGetDLLVer GetDLLVer = nullptr;
    PfnSetCanTimeOut SetCanTimeOut = nullptr;
    PfnGetCanStatus GetCanStatus = nullptr;

private:
    void* library_ = nullptr;  // kept loaded for the life of the program
};

// The current table; empty until the first connection attempt.
extern CCommunication* CanDriver;
