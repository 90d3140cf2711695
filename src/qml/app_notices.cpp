/*
 * Relays messages from C++ code to QML through one shared object.
 */
#include "qml/app_notices.h"

#include <QJSEngine>

namespace orvel {

AppNotices &AppNotices::instance()
{
    static AppNotices notices;
    return notices;
}

AppNotices *AppNotices::create(QQmlEngine *, QJSEngine *)
{
    AppNotices *notices = &instance();
    // The object is static, so the QML engine must not delete it.
    QJSEngine::setObjectOwnership(notices, QJSEngine::CppOwnership);
    return notices;
}

void AppNotices::post(const QString &text, bool error)
{
    emit posted(text, error);
}

} // namespace orvel
