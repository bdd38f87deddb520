/* kovilink: the CAN driver library's exported entry points.
 *
 * The program never links the library: it loads it by path and binds the first
 * twenty entry points by name. This header gives the signatures (for the library
 * itself and for tests) and the pointer types of the twenty bound entry points.
 *
 * Conventions: a bool result is one byte (0 false, 1 true). The identifier word
 * carries the CAN identifier in bits 0-10 and the CAN line 0-15 in bits 12-15.
 * A message buffer is 9 bytes: data length, then 8 data bytes. A time text is a
 * caller-owned buffer of at least 13 characters (callers reserve 20) in the form
 * "00:00:00.000". Every buffer is owned by the caller.
 */
#ifndef KOVILINK_H
#define KOVILINK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t KlBool;

/* Bound by the program, in slot order. */
KlBool ConnectCANHw2Driver(uint8_t hwType);
KlBool InitCanSystem(int32_t hwType, uint16_t port, uint16_t irq, uint8_t kbitRate, void* window,
                     char* nameInResultOut /* 128 bytes */);
KlBool InitCanEx(uint16_t line, uint16_t kbitRate, void* window, char* nameInResultOut /* 128 bytes */);
void ReInitCanSystem(uint16_t line);
void ReInitCanClient(uint16_t line, const char* clientName);
KlBool CanLogOnOff(uint16_t* id, uint8_t* status, uint8_t* deviceClass, char* timeText);
void LogOnOff(uint16_t id, int32_t on, char* timeText);
void Write2Can(uint16_t id, const uint8_t* buffer, char* timeText);
void Write2CanEx(uint8_t line, uint16_t identifier, const uint8_t* buffer, char* timeText);
KlBool ReadfCan(uint16_t* id, uint8_t* buffer, char* timeText);
KlBool WriteReadfCan(uint16_t id, uint8_t* buffer, char* timeText);
KlBool WriteReadRTRfCan(uint16_t id, uint8_t* buffer, char* timeText);
KlBool WriteReadfCanOpen(uint16_t id, uint8_t* buffer, char* timeText);
KlBool ReadfBuff(uint16_t* id, uint8_t* buffer, char* timeText);
KlBool CanRcvEvnt(void);
void CanDelay(uint32_t milliseconds);
void CanDelayUS(uint16_t microseconds);
const char* GetDLLVer(void);
uint16_t SetCanTimeOut(uint16_t milliseconds);
char* GetCanStatus(uint8_t line, char* text);

/* Part of the library's boundary, not bound by the program. */
KlBool InitCan(uint16_t line, uint8_t kbitRate, void* window, char* nameInResultOut);
uint16_t GetCanHwParam(uint8_t line, uint16_t param);
KlBool WriteReadfCanFTime(uint16_t id, uint8_t* buffer, int32_t* fileTimeLow /* in: delay ms */,
                          int32_t* fileTimeHigh);
KlBool WriteReadfCanDBTFTime(uint16_t id, uint8_t* buffer, int32_t* fileTimeLow, int32_t* fileTimeHigh);
KlBool ReadfCanFTime(uint16_t* id, uint8_t* buffer, char* timeText, int32_t* fileTimeLow,
                     int32_t* fileTimeHigh);
KlBool ReadfBuffFTime(uint16_t* id, uint8_t* buffer, char* timeText, int32_t* fileTimeLow,
                      int32_t* fileTimeHigh);
void ResetCan(void);

/* Pointer types of the twenty bound entry points. */
typedef KlBool (*PfnConnectCANHw2Driver)(uint8_t);
typedef KlBool (*PfnInitCanSystem)(int32_t, uint16_t, uint16_t, uint8_t, void*, char*);
typedef KlBool (*PfnInitCanEx)(uint16_t, uint16_t, void*, char*);
typedef void (*PfnReInitCanSystem)(uint16_t);
typedef void (*PfnReInitCanClient)(uint16_t, const char*);
typedef KlBool (*PfnCanLogOnOff)(uint16_t*, uint8_t*, uint8_t*, char*);
typedef void (*PfnLogOnOff)(uint16_t, int32_t, char*);
typedef void (*PfnWrite2Can)(uint16_t, const uint8_t*, char*);
typedef void (*PfnWrite2CanEx)(uint8_t, uint16_t, const uint8_t*, char*);
typedef KlBool (*PfnReadfCan)(uint16_t*, uint8_t*, char*);
typedef KlBool (*PfnWriteReadfCan)(uint16_t, uint8_t*, char*);
typedef KlBool (*PfnWriteReadRTRfCan)(uint16_t, uint8_t*, char*);
typedef KlBool (*PfnWriteReadfCanOpen)(uint16_t, uint8_t*, char*);
typedef KlBool (*PfnReadfBuff)(uint16_t*, uint8_t*, char*);
typedef KlBool (*PfnCanRcvEvnt)(void);
typedef void (*PfnCanDelay)(uint32_t);
typedef void (*PfnCanDelayUS)(uint16_t);
typedef const char* (*PfnGetDLLVer)(void);
typedef uint16_t (*PfnSetCanTimeOut)(uint16_t);
typedef char* (*PfnGetCanStatus)(uint8_t, char*);

#ifdef __cplusplus
}
#endif

#endif /* KOVILINK_H */
