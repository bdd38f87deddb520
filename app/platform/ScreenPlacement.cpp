#include "platform/ScreenPlacement.h"

#include "platform/Paths.h"
#include "platform/TextFile.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

bool ParseInt(const QString& token, int* value) {
    bool ok = false;
    const int v = token.toInt(&ok, 10);
    if (ok) *value = v;
    return ok;
}

// The free area of the screen a frame wanted at `at` goes to: the screen that holds the point, else
// the window's own screen.
QRect AvailableAreaAt(const QWidget* window, QPoint at) {
    const QScreen* screen = QGuiApplication::screenAt(at);
    if (!screen) screen = window->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// Keeps a window's frame where the window was placed. A window manager puts its frame around a
// window only when the window is shown; until then nobody knows the frame's size, and depending on
// how the window was created the window manager may take the position for that of the client area,
// so that the title bar lands above the screen. Each time the window is shown, the position it is
// meant to have is noted; once it is exposed (framed by then) its frame is moved there, with the
// title bar on the screen.
class FrameKeeper : public QObject {
public:
    explicit FrameKeeper(QWidget* window) : QObject(window), window_(window) {
        setObjectName(QStringLiteral("FrameKeeper"));
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Show) {
            wanted_ = window_->pos();
            pending_ = true;
            if (QWindow* handle = window_->windowHandle(); handle && handle != handle_) {
                if (handle_) handle_->removeEventFilter(this);
                handle_ = handle;
                handle->installEventFilter(this);
            }
        } else if (watched == handle_ && event->type() == QEvent::Expose && pending_ && handle_->isExposed()) {
            pending_ = false;
            // After the window has handled its exposure: the frame's size is known by then.
            QTimer::singleShot(0, this, [this] { Settle(); });
        }
        return false;
    }

private:
    void Settle() {
        if (!window_ || !window_->isVisible() || !handle_) return;
        // The window system's view of the frame: the widget's own may still be that of the window
        // before the frame was put around it.
        const QRect frame = handle_->frameGeometry();
        const QMargins margins = handle_->frameMargins();
        const QRect available = AvailableAreaAt(window_, wanted_);
        if (available.isEmpty()) return;
        const QPoint target = FramePositionWithTitleBarOnScreen(wanted_, frame.size(), margins.top(), available);
        if (frame.topLeft() == target) return;
        // Placed by its client area, which is where the window manager takes a position from
        // whatever way the window was created.
        window_->setGeometry(QRect(target + QPoint(margins.left(), margins.top()), window_->geometry().size()));
    }

    QPointer<QWidget> window_;
    QPointer<QWindow> handle_;
    QPoint wanted_;
    bool pending_ = false;
};

}  // namespace

bool ReadScreenPosition(int pair, int* top, int* left) {
    *top = 1;
    *left = 1;
    QByteArray bytes;
    if (pair < 1 || !platform::ReadFile(platform::SettingsFilePath(QStringLiteral("Scr.cfg")), &bytes)) return false;
    const QStringList tokens = platform::Tokens(bytes);
    int t = 0;
    int l = 0;
    if (tokens.size() < 2 * pair || !ParseInt(tokens.at(2 * pair - 2), &t) || !ParseInt(tokens.at(2 * pair - 1), &l)) {
        return false;
    }
    *top = t;
    *left = l;
    return true;
}

void PlaceWindowFromScreenFile(QWidget* window, int pair) {
    if (!window) return;
    int top = 1;
    int left = 1;
    ReadScreenPosition(pair, &top, &left);
    window->move(left, top);
    if (!window->findChild<FrameKeeper*>(QStringLiteral("FrameKeeper"), Qt::FindDirectChildrenOnly))
        new FrameKeeper(window);
}

QPoint FramePositionWithTitleBarOnScreen(QPoint wanted, QSize frame, int titleHeight, const QRect& available) {
    // At least the frame's top row stays on the screen, also without a title bar.
    const int title = std::max(titleHeight, 1);
    const int rightmost = std::max(available.left(), available.left() + available.width() - frame.width());
    const int lowest = std::max(available.top(), available.top() + available.height() - title);
    return {std::clamp(wanted.x(), available.left(), rightmost), std::clamp(wanted.y(), available.top(), lowest)};
}
