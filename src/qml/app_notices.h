#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace orvel {

// Messages for the window from work that outlived its page (a change kept on the way out of an
// editor that could not be stored): the root view shows each in the snack bar.
class AppNotices : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static AppNotices &instance();
    static AppNotices *create(QQmlEngine *, QJSEngine *);

    void post(const QString &text, bool error);

signals:
    void posted(const QString &text, bool error);

private:
    AppNotices() = default;
};

} // namespace orvel
