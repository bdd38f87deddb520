// Every box that asks or tells the operator goes through this service, so that tests
// can script the answers and never block on a real modal dialog.
#pragma once

#include <QString>
#include <QStringList>

#include <deque>
#include <optional>
#include <functional>

class QWidget;

class QDialog;

namespace platform {

enum class Buttons { Ok, OkCancel, AbortRetryIgnore, YesNo, YesNoCancel };
enum class Answer { Ok, Cancel, Abort, Retry, Ignore, Yes, No };
enum class Icon { None, Information, Warning, Error, Question };

struct MessageRequest {
    QString text;
    QString caption;
    Buttons buttons = Buttons::Ok;
    Icon icon = Icon::None;
    Answer defaultAnswer = Answer::Ok;
};

struct InputRequest {
    QString caption;
    QString prompt;
    QString defaultText;
    bool password = false;  // masks what is typed
};

struct FileRequest {
    bool save = false;
    QString caption;
    QString fileName;       // initial file name (may carry a pattern such as "*.prf")
    QString filter;         // "profile|*.prf|all|*.*" as the forms write it
    QString initialFolder;
    bool confirmOverwrite = true;  // save dialogs: ask before replacing a file
};

// Message box. Shown modally unless a script answers it.
Answer MessageBox(const MessageRequest& request);
inline Answer MessageBox(const QString& text, const QString& caption, Buttons buttons = Buttons::Ok) {
    return MessageBox(MessageRequest{text, caption, buttons});
}
// Input box: returns the typed text, or the offered default text when cancelled.
QString InputBox(const InputRequest& request);
inline QString InputBox(const QString& caption, const QString& prompt, const QString& defaultText) {
    return InputBox(InputRequest{caption, prompt, defaultText});
}
// Input query: like InputBox, but tells whether the operator confirmed (false on Cancel).
bool InputQuery(const InputRequest& request, QString* text);
// File dialogs: an empty result means the operator cancelled.
QString FileDialog(const FileRequest& request);
// Colour dialog: true and the chosen colour (0xRRGGBB) when the operator confirmed.
bool ColorDialog(unsigned* rgb);
void Beep();

// The forms' filter form "profile|*.prf|all|*.*" as Qt's "profile (*.prf);;all (*.*)".
QString QtFileFilter(const QString& filter);
// A path written with backslashes (".\\Data") with forward slashes.
QString NativePath(const QString& path);

// Runs a modal dialog through the installed runner (tests replace it; the default runs the
// dialog's own modal loop). Returns the dialog's result; Rejected for null.
std::function<int(QDialog*)>& ModalRunner();
int RunModal(QDialog* dialog);

// ----- scripting, for tests ---------------------------------------------------------------------
// While a script is installed no real dialog is shown: each call is recorded and answered by the
// script's handlers; a call without a handler answers as a plain Cancel/first button would.
struct Script {
    std::function<Answer(const MessageRequest&)> onMessage;
    std::function<std::optional<QString>(const InputRequest&)> onInput;  // nullopt: cancelled
    std::function<QString(const FileRequest&)> onFile;
    std::function<bool(unsigned*)> onColor;
};
struct Record {
    enum Kind { Message, Input, File, Color, Beep } kind;
    QString caption;
    QString text;  // message text, input prompt or file caption
};
void InstallScript(Script script);
void RemoveScript();
bool ScriptInstalled();
const std::deque<Record>& Recorded();
void ClearRecorded();

}  // namespace platform
