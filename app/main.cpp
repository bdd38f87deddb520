// Hevoran: creates its forms once, shows the main window and runs the message loop.
#include "bus/CInit.h"
#include "platform/CommandLine.h"
#include "platform/OperatorDialogs.h"
#include "platform/Termination.h"
#include "shell/Forms.h"
#include "shell/Tavrhvm.h"

#include <QApplication>

#include <exception>

namespace {

class Application : public QApplication {
public:
    using QApplication::QApplication;
    // An exception that escapes a handler is shown and ends the program.
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            platform::MessageBox(QString::fromLocal8Bit(e.what()), QStringLiteral("Hevoran"), platform::Buttons::Ok);
        } catch (...) {
            platform::MessageBox(QString(), QStringLiteral("Hevoran"), platform::Buttons::Ok);
        }
        QApplication::exit(0);
        return false;
    }
};

}  // namespace

int main(int argc, char** argv) {
    Application app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Hevoran"));
    QApplication::setApplicationDisplayName(QStringLiteral("Hevoran"));
    platform::SetArguments(QApplication::arguments());
    int code = 0;
    // Told to end (SIGTERM, SIGINT, SIGHUP): the modules are logged off and the bus is left, as at
    // the normal exit, without the exit question.
    platform::HandleTerminationSignals([&code](int number) {
        if (HVMainForm) HVMainForm->ReleaseForExit();
        code = 128 + number;
        QApplication::exit(code);
    });
    try {
        Init = new CInit();
        CreateForms();
        HVMainForm->show();
        QApplication::exec();
    } catch (const std::exception& e) {
        platform::MessageBox(QString::fromLocal8Bit(e.what()), QStringLiteral("Hevoran"), platform::Buttons::Ok);
    } catch (...) {
        platform::MessageBox(QString(), QStringLiteral("Hevoran"), platform::Buttons::Ok);
    }
    DestroyForms();
    delete Init;
    Init = nullptr;
    return code;
}
