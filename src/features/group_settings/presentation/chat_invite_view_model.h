#pragma once

#include "core/utils/json.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <QtQml/qqmlregistration.h>

namespace orvel {

// Why an invitation cannot be used, as the screen names it: "revoked", "expired",
// "exhausted", or "notFound" for any other value and for none.
QString invitationProblemKind(const std::optional<QString> &problem);

// The preview of an invitation link and the way in: loads the preview at once, offers Open to
// a member, Join while the link is usable, and else says why it is not.
class ChatInviteViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the route")
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool joining READ joining NOTIFY changed)
    Q_PROPERTY(bool hasPreview READ hasPreview NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString description READ description NOTIFY changed)
    Q_PROPERTY(QString avatarUrl READ avatarUrl NOTIFY changed)
    Q_PROPERTY(int memberCount READ memberCount NOTIFY changed)
    // "open", "join" or "problem".
    Q_PROPERTY(QString action READ action NOTIFY changed)
    Q_PROPERTY(QString problemKind READ problemKind NOTIFY changed)

public:
    struct Deps
    {
        QString code;
        // GET "/messenger/invites/<code>"; POST ".../join". Failures throw.
        std::function<QCoro::Task<Json>(QString code)> preview;
        std::function<QCoro::Task<Json>(QString code)> join;
        // Replaces the current location.
        std::function<void(const QString &)> go;
    };

    explicit ChatInviteViewModel(Deps deps, QObject *parent = nullptr);

    bool loading() const { return m_loading; }
    bool joining() const { return m_joining; }
    bool hasPreview() const { return m_preview.has_value(); }
    QString name() const;
    QString description() const;
    QString avatarUrl() const;
    int memberCount() const;
    QString action() const;
    QString problemKind() const;

    Q_INVOKABLE void join();
    Q_INVOKABLE void open();

signals:
    void changed();

private:
    QCoro::Task<> load();
    QCoro::Task<> runJoin();
    QString text(const char *key) const;
    bool flag(const char *key) const;
    void goToConversation(const QString &id);

    Deps m_deps;
    std::optional<Json> m_preview;
    bool m_loading = true;
    bool m_joining = false;
    // Only the newest load's answer is kept.
    int m_loadSerial = 0;
};

} // namespace orvel
