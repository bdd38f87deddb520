/*
 * Asks or tells the operator something, either with a real Qt dialog or through an installed
 * script. Each of the message, input, file and colour calls first goes to Scripted, which records
 * it and fetches the script's handler under the lock; the handler then runs with the lock
 * released. Only when no script is installed does the call go on to build its Qt dialog. RunModal
 * stands apart: it follows ModalRunner and takes no notice of the script.
 */
#include "platform/OperatorDialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <mutex>

namespace platform {
namespace {

// The optional is also the switch between scripted and real dialogs. The records live beside the
// script and not in it, so they outlast RemoveScript and a newly installed script until
// ClearRecorded.
struct State {
    std::optional<Script> script;
    std::deque<Record> recorded;
};
State& S() {
    static State s;
    return s;
}
std::recursive_mutex& Lock() {
    static std::recursive_mutex m;
    return m;
}

// Null when none of the program's windows is active; the dialog then opens without a parent.
QWidget* ActiveParent() {
    if (!qApp) return nullptr;
    return QApplication::activeWindow();
}

// What an unscripted box answers in tests: Cancel when offered, else the first button.
Answer PlainAnswer(Buttons b) {
    switch (b) {
    case Buttons::Ok: return Answer::Ok;
    case Buttons::OkCancel: return Answer::Cancel;
    case Buttons::AbortRetryIgnore: return Answer::Abort;
    // No Cancel is offered here, so the first button counts. A real box that was closed without a
    // choice gives No instead, see FromStandard.
    case Buttons::YesNo: return Answer::Yes;
    case Buttons::YesNoCancel: return Answer::Cancel;
    }
    return Answer::Ok;
}

QMessageBox::StandardButton ToStandard(Answer a) {
    switch (a) {
    case Answer::Ok: return QMessageBox::Ok;
    case Answer::Cancel: return QMessageBox::Cancel;
    case Answer::Abort: return QMessageBox::Abort;
    case Answer::Retry: return QMessageBox::Retry;
    case Answer::Ignore: return QMessageBox::Ignore;
    case Answer::Yes: return QMessageBox::Yes;
    case Answer::No: return QMessageBox::No;
    }
    // Reached only by a value outside the enum; MessageBox then sets no default button.
    return QMessageBox::NoButton;
}

// The button set is needed for a result that is none of the seven buttons: it must still become an
// answer the caller's box could have given, such as No for YesNo or Abort for AbortRetryIgnore.
Answer FromStandard(int b, Buttons buttons) {
    switch (b) {
    case QMessageBox::Ok: return Answer::Ok;
    case QMessageBox::Cancel: return Answer::Cancel;
    case QMessageBox::Abort: return Answer::Abort;
    case QMessageBox::Retry: return Answer::Retry;
    case QMessageBox::Ignore: return Answer::Ignore;
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    default: break;
    }
    // Closed with Escape or the window button.
    switch (buttons) {
    case Buttons::Ok: return Answer::Ok;
    case Buttons::OkCancel: return Answer::Cancel;
    case Buttons::AbortRetryIgnore: return Answer::Abort;
    case Buttons::YesNo: return Answer::No;
    case Buttons::YesNoCancel: return Answer::Cancel;
    }
    return Answer::Cancel;
}

// Takes no lock itself: the caller must hold Lock(), as Scripted and Beep do.
void Remember(Record::Kind kind, const QString& caption, const QString& text) {
    S().recorded.push_back(Record{kind, caption, text});
}

// When a script is installed: records the call, hands out the script's handler for it and
// returns true. The handler is then run outside the lock (it may ask again, or wait for a thread
// that asks).
template <typename Handler>
bool Scripted(Record::Kind kind, const QString& caption, const QString& text, Handler Script::*member,
              Handler* handler) {
    std::lock_guard<std::recursive_mutex> g(Lock());
    if (!S().script) return false;
    // Recorded before the handler runs, so when a handler asks again, the outer question stands
    // before the inner one.
    Remember(kind, caption, text);
    *handler = (*S().script).*member;
    // True even if the script leaves this handler empty; each caller then supplies its own plain
    // answer and still shows no dialog.
    return true;
}

}  // namespace

QString QtFileFilter(const QString& filter) {
    // "profile|*.prf|all|*.*" -> "profile (*.prf);;all (*.*)"
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    // Label and patterns come in pairs, hence the step of two; the bound leaves out a last part
    // without a partner.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        // Qt separates the patterns inside the brackets by spaces: "*.prf;*.txt" becomes "*.prf
        // *.txt".
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        // Both texts go into one arg call, so a "%1" or "%2" inside a label is not taken for a
        // place marker.
        out << QStringLiteral("%1 (%2)").arg(parts[i], patterns);
    }
    // A leftover part is passed on as it stands: "profile|*.prf|*.txt" gives "profile
    // (*.prf);;*.txt", and a filter without any bar comes back unchanged.
    if (parts.size() % 2 == 1 && !parts.back().isEmpty()) out << parts.back();
    return out.join(QStringLiteral(";;"));
}

QString NativePath(const QString& path) {
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return p;
}

Answer MessageBox(const MessageRequest& request) {
    std::function<Answer(const MessageRequest&)> handler;
    if (Scripted(Record::Message, request.caption, request.text, &Script::onMessage, &handler)) {
        // The handler runs outside the lock: it may ask again or hand over to another thread.
        return handler ? handler(request) : PlainAnswer(request.buttons);
    }
    QMessageBox box(ActiveParent());
    box.setWindowTitle(request.caption);
    box.setText(request.text);
    switch (request.icon) {
    case Icon::None: box.setIcon(QMessageBox::NoIcon); break;
    case Icon::Information: box.setIcon(QMessageBox::Information); break;
    case Icon::Warning: box.setIcon(QMessageBox::Warning); break;
    case Icon::Error: box.setIcon(QMessageBox::Critical); break;
    case Icon::Question: box.setIcon(QMessageBox::Question); break;
    }
    QMessageBox::StandardButtons set;
    switch (request.buttons) {
    case Buttons::Ok: set = QMessageBox::Ok; break;
    case Buttons::OkCancel: set = QMessageBox::Ok | QMessageBox::Cancel; break;
    case Buttons::AbortRetryIgnore: set = QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore; break;
    case Buttons::YesNo: set = QMessageBox::Yes | QMessageBox::No; break;
    case Buttons::YesNoCancel: set = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel; break;
    }
    box.setStandardButtons(set);
    const auto def = ToStandard(request.defaultAnswer);
    // A request's default answer is Ok unless the caller sets it, and a YesNo box has no such
    // button; the choice of the default is then left to Qt.
    if (set.testFlag(def)) box.setDefaultButton(def);
    return FromStandard(box.exec(), request.buttons);
}

QString InputBox(const InputRequest& request) {
    QString text = request.defaultText;
    // A cancelled box and an unchanged default look the same to the caller; InputQuery tells them
    // apart.
    if (!InputQuery(request, &text)) return request.defaultText;
    return text;
}

bool InputQuery(const InputRequest& request, QString* text) {
    std::function<std::optional<QString>(const InputRequest&)> handler;
    if (Scripted(Record::Input, request.caption, request.prompt, &Script::onInput, &handler)) {
        std::optional<QString> answer;
        if (handler) answer = handler(request);
        // Cancelled: the caller's text stays as it was, as it does when the real dialog is
        // cancelled.
        if (!answer) return false;
        if (text) *text = *answer;
        return true;
    }
    bool ok = false;
    // The field starts with the caller's text when there is one, even an empty one; defaultText is
    // used only for a null pointer. InputBox therefore copies the default into its text before it
    // calls.
    const QString result = QInputDialog::getText(ActiveParent(), request.caption, request.prompt,
                                                 request.password ? QLineEdit::Password : QLineEdit::Normal,
                                                 text ? *text : request.defaultText, &ok);
    if (ok && text) *text = result;
    return ok;
}

QString FileDialog(const FileRequest& request) {
    std::function<QString(const FileRequest&)> handler;
    if (Scripted(Record::File, request.caption, request.caption, &Script::onFile, &handler)) {
        return handler ? handler(request) : QString();
    }
    QString folder = NativePath(request.initialFolder);
    QString name = NativePath(request.fileName);
    // A name such as ".\Data\*.prf" carries a pattern, not a file to select.
    if (name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?'))) {
        const QFileInfo info(name);
        // With no folder requested, ".\Data\*.prf" opens "./Data". A requested folder wins over
        // the one in the pattern.
        if (folder.isEmpty()) folder = info.path();
        name.clear();
    }
    QString start = folder;
    // QDir::filePath returns an absolute name unchanged, so such a name overrides the folder.
    if (!name.isEmpty()) start = folder.isEmpty() ? name : QDir(folder).filePath(name);
    const QString filter = QtFileFilter(request.filter);
    QFileDialog::Options options;
    if (request.save && !request.confirmOverwrite) options |= QFileDialog::DontConfirmOverwrite;
    if (request.save) return QFileDialog::getSaveFileName(ActiveParent(), request.caption, start, filter, nullptr, options);
    return QFileDialog::getOpenFileName(ActiveParent(), request.caption, start, filter, nullptr, options);
}

bool ColorDialog(unsigned* rgb) {
    std::function<bool(unsigned*)> handler;
    if (Scripted(Record::Color, QString(), QString(), &Script::onColor, &handler)) {
        return handler ? handler(rgb) : false;
    }
    const QColor initial = rgb ? QColor::fromRgb(*rgb & 0xFFFFFFu) : QColor(Qt::white);
    const QColor c = QColorDialog::getColor(initial, ActiveParent());
    // A cancelled dialog returns an invalid colour; the caller's value is not touched.
    if (!c.isValid()) return false;
    // QColor::rgb() carries the alpha in the top byte: opaque red comes as 0xFFFF0000 and leaves
    // as 0xFF0000.
    if (rgb) *rgb = c.rgb() & 0xFFFFFFu;
    return true;
}

// There is no handler to run, so the call is only recorded. The inner block gives the lock back
// before the real beep.
void Beep() {
    {
        std::lock_guard<std::recursive_mutex> g(Lock());
        if (S().script) {
            Remember(Record::Beep, QString(), QString());
            return;
        }
    }
    if (qApp) QApplication::beep();
}

void InstallScript(Script script) {
    std::lock_guard<std::recursive_mutex> g(Lock());
    S().script = std::move(script);
}

void RemoveScript() {
    std::lock_guard<std::recursive_mutex> g(Lock());
    S().script.reset();
}

bool ScriptInstalled() {
    std::lock_guard<std::recursive_mutex> g(Lock());
    return S().script.has_value();
}

// This is the live list and not a copy: later calls appear in it, and ClearRecorded empties it
// under whoever still holds the reference.
const std::deque<Record>& Recorded() { return S().recorded; }

void ClearRecorded() {
    std::lock_guard<std::recursive_mutex> g(Lock());
    S().recorded.clear();
}

// Returned by reference so that a test assigns its runner directly; assigning an empty function
// brings back the dialog's own loop.
std::function<int(QDialog*)>& ModalRunner() {
    static std::function<int(QDialog*)> runner;
    return runner;
}

int RunModal(QDialog* dialog) {
    if (!dialog) return QDialog::Rejected;
    if (ModalRunner()) return ModalRunner()(dialog);
    return dialog->exec();
}

}  // namespace platform
