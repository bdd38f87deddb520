#include "platform/ScreenPlacement.h"

#include "platform/Paths.h"
#include "platform/TextFile.h"

#include <QStringList>
#include <QWidget>

namespace {

bool ParseInt(const QString& token, int* value) {
    bool ok = false;
    const int v = token.toInt(&ok, 10);
    if (ok) *value = v;
    return ok;
}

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
}
