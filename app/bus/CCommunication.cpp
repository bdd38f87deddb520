#include "bus/CCommunication.h"

#include "platform/OperatorDialogs.h"
#include "platform/Paths.h"
#include "platform/ProgramExit.h"

#include <QFile>

#include <dlfcn.h>

#include <cstring>

CCommunication* CanDriver = nullptr;

namespace {

// Exit code of a program that could not bind its driver library.
constexpr int kBindingFailed = 1;

template <typename Fn>
void Assign(Fn& slot, void* symbol) {
    static_assert(sizeof(Fn) == sizeof(void*));
    std::memcpy(&slot, &symbol, sizeof slot);
}

}  // namespace

CCommunication::CCommunication(const std::string& fileName) {
    const QString passed = QString::fromStdString(fileName);
    // Always by absolute path from the program's own folder: never through the library search path.
    const QString path = platform::LibraryPath(passed);
    library_ = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library_) {
        platform::MessageBox(QStringLiteral("The ") + passed + QStringLiteral(" has been not found"),
                             QStringLiteral("Error "), platform::Buttons::Ok);
        platform::ExitProgram(kBindingFailed);
    }

    struct Entry {
        const char* name;
        void (*bind)(CCommunication&, void*);
    };
#define HEVORAN_ENTRY(n) Entry{#n, [](CCommunication& c, void* s) { Assign(c.n, s); }}
    static const Entry entries[] = {
        HEVORAN_ENTRY(ConnectCANHw2Driver), HEVORAN_ENTRY(InitCanSystem),    HEVORAN_ENTRY(InitCanEx),
        HEVORAN_ENTRY(ReInitCanSystem),     HEVORAN_ENTRY(ReInitCanClient),  HEVORAN_ENTRY(CanLogOnOff),
        HEVORAN_ENTRY(LogOnOff),            HEVORAN_ENTRY(Write2Can),        HEVORAN_ENTRY(Write2CanEx),
        HEVORAN_ENTRY(ReadfCan),            HEVORAN_ENTRY(WriteReadfCan),    HEVORAN_ENTRY(WriteReadRTRfCan),
        HEVORAN_ENTRY(WriteReadfCanOpen),   HEVORAN_ENTRY(ReadfBuff),        HEVORAN_ENTRY(CanRcvEvnt),
        HEVORAN_ENTRY(CanDelay),            HEVORAN_ENTRY(CanDelayUS),       HEVORAN_ENTRY(GetDLLVer),
        HEVORAN_ENTRY(SetCanTimeOut),       HEVORAN_ENTRY(GetCanStatus),
    };
#undef HEVORAN_ENTRY
    static_assert(sizeof entries / sizeof entries[0] == 20);

    for (const Entry& e : entries) {
        void* symbol = dlsym(library_, e.name);
        if (!symbol) {
            // Only the first missing entry point is named; no later one is looked up.
            dlclose(library_);
            library_ = nullptr;
            platform::MessageBox(QStringLiteral("The function ") + QString::fromLatin1(e.name) +
                                     QStringLiteral(" has been not found!"),
                                 QStringLiteral("Error "), platform::Buttons::Ok);
            platform::ExitProgram(kBindingFailed);
        }
        e.bind(*this, symbol);
    }
}

CCommunication::~CCommunication() {
    // The library stays loaded for the life of the program; only the table is released.
}
