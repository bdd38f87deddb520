/*
 * Keeps one argument list for the whole process behind a mutex; the readers hand out copies, so a
 * later SetArguments does not change what they returned.
 */
#include "platform/CommandLine.h"

#include <mutex>

namespace platform {
namespace {
std::mutex& Lock() {
    static std::mutex m;
    return m;
}
QStringList& Args() {
    static QStringList a;
    return a;
}
}  // namespace

void SetArguments(const QStringList& arguments) {
    std::lock_guard<std::mutex> g(Lock());
    Args() = arguments;
}

QString Argument(int n) {
    std::lock_guard<std::mutex> g(Lock());
    if (n < 0 || n >= Args().size()) return QString();
    return Args().at(n);
}

int ArgumentCount() {
    std::lock_guard<std::mutex> g(Lock());
    // The program name is not counted: three stored entries give 2.
    return Args().isEmpty() ? 0 : static_cast<int>(Args().size()) - 1;
}

}  // namespace platform
