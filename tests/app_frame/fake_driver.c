/* A driver library for the binding tests: the twenty entry points the program binds, doing
 * nothing; variants leave out CanLogOnOff and WriteReadfCanOpen. */
#include "kovilink/kovilink.h"

#include <string.h>

/* Default visibility keeps a function in the library's dynamic symbol table even when the library
   is built with hidden visibility, so that it can be looked up by name at run time. */
#define EXPORT __attribute__((visibility("default")))

/* Types 0 to 5 are accepted; 6 and above give a caller the refused case. */
EXPORT KlBool ConnectCANHw2Driver(uint8_t hwType) { return hwType < 6; }
EXPORT KlBool InitCanSystem(int32_t a, uint16_t b, uint16_t c, uint8_t d, void* e, char* f) {
    (void)a; (void)b; (void)c; (void)d; (void)e; (void)f;
    return 1;
}
EXPORT KlBool InitCanEx(uint16_t a, uint16_t b, void* c, char* d) {
    (void)a; (void)b; (void)c; (void)d;
    return 1;
}
EXPORT void ReInitCanSystem(uint16_t line) { (void)line; }
EXPORT void ReInitCanClient(uint16_t line, const char* name) { (void)line; (void)name; }
#ifndef OMIT_CANLOGONOFF
/* With OMIT_CANLOGONOFF defined the symbol is absent from the library, so a lookup by this name
   finds nothing. OMIT_WRITEREADFCANOPEN works independently of it. */
EXPORT KlBool CanLogOnOff(uint16_t* a, uint8_t* b, uint8_t* c, char* d) {
    (void)a; (void)b; (void)c; (void)d;
    return 0;
}
#endif
EXPORT void LogOnOff(uint16_t a, int32_t b, char* c) { (void)a; (void)b; (void)c; }
EXPORT void Write2Can(uint16_t a, const uint8_t* b, char* c) { (void)a; (void)b; (void)c; }
EXPORT void Write2CanEx(uint8_t a, uint16_t b, const uint8_t* c, char* d) { (void)a; (void)b; (void)c; (void)d; }
/* The result 0 comes with untouched buffers, so a caller must not expect data in them. */
EXPORT KlBool ReadfCan(uint16_t* a, uint8_t* b, char* c) { (void)a; (void)b; (void)c; return 0; }
EXPORT KlBool WriteReadfCan(uint16_t a, uint8_t* b, char* c) { (void)a; (void)b; (void)c; return 0; }
EXPORT KlBool WriteReadRTRfCan(uint16_t a, uint8_t* b, char* c) { (void)a; (void)b; (void)c; return 0; }
#ifndef OMIT_WRITEREADFCANOPEN
EXPORT KlBool WriteReadfCanOpen(uint16_t a, uint8_t* b, char* c) { (void)a; (void)b; (void)c; return 0; }
#endif
EXPORT KlBool ReadfBuff(uint16_t* a, uint8_t* b, char* c) { (void)a; (void)b; (void)c; return 0; }
EXPORT KlBool CanRcvEvnt(void) { return 0; }
EXPORT void CanDelay(uint32_t ms) { (void)ms; }
EXPORT void CanDelayUS(uint16_t us) { (void)us; }
/* The text is a string literal with static storage, so the caller must not free or change it. */
EXPORT const char* GetDLLVer(void) { return "frametest 1.0"; }
EXPORT uint16_t SetCanTimeOut(uint16_t ms) { return ms; }
/* The caller's buffer needs room for three bytes, "OK" and its terminator, and is itself the
   result. */
EXPORT char* GetCanStatus(uint8_t line, char* text) {
    (void)line;
    strcpy(text, "OK");
    return text;
}
