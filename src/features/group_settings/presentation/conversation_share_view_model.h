#pragma once

#include "core/utils/json.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <QtQml/qqmlregistration.h>

namespace orvel {

// A conversation's invite links (listed, created, copied, shared, revoked) and its public
// handle. Creating a link and saving the handle share one busy flag.
class ConversationShareViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the settings page")
    // One map per invite: "code" and "url", in the service's order.
    Q_PROPERTY(QVariantList invites READ invites NOTIFY invitesChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString initialHandle READ initialHandle CONSTANT)

public:
    struct Deps
    {
        QString conversationId;
        QString initialHandle;
        // The data source's invite and handle calls. Failures throw.
        std::function<QCoro::Task<QList<Json>>(QString conversationId)> list;
        std::function<QCoro::Task<Json>(QString conversationId)> create;
        std::function<QCoro::Task<>(QString code)> revoke;
        std::function<QCoro::Task<Json>(QString conversationId, QString handle)> setHandle;
        std::function<void(const QString &)> copy;
        std::function<void(const QString &)> share;
    };

    explicit ConversationShareViewModel(Deps deps, QObject *parent = nullptr);

    QVariantList invites() const { return m_invites; }
    bool busy() const { return m_busy; }
    QString initialHandle() const { return m_deps.initialHandle; }

    Q_INVOKABLE void create();
    Q_INVOKABLE void revoke(const QString &code);
    Q_INVOKABLE void saveHandle(const QString &text);
    Q_INVOKABLE void copy(const QString &url);
    Q_INVOKABLE void share(const QString &url);

signals:
    void invitesChanged();
    void busyChanged();
    // A short message; an error one on the danger colour.
    void notice(const QString &text, bool isError);

private:
    QCoro::Task<> load();
    QCoro::Task<> runCreate();
    QCoro::Task<> runRevoke(QString code);
    QCoro::Task<> runSaveHandle(QString handle);
    void setBusy(bool busy);

    Deps m_deps;
    QVariantList m_invites;
    bool m_busy = false;
    // Only the newest list answer is kept.
    int m_loadSerial = 0;
};

} // namespace orvel
