#pragma once

#include "features/group_settings/presentation/conversation_share_view_model.h"
#include "features/messenger/domain/directory_records.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <QtQml/qqmlregistration.h>

namespace orvel {

// A channel's settings for its owner and administrators: name and description, the share
// section, and deletion for the owner. Anyone else sees the page close once it has loaded.
class ChannelSettingsViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the route")
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(bool deleting READ deleting NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString description READ description NOTIFY changed)
    Q_PROPERTY(QString publicUsername READ publicUsername NOTIFY changed)
    Q_PROPERTY(QString conversationId READ conversationId CONSTANT)
    Q_PROPERTY(bool privileged READ privileged NOTIFY changed)
    Q_PROPERTY(bool isOwner READ isOwner NOTIFY changed)
    Q_PROPERTY(orvel::ConversationShareViewModel *share READ share NOTIFY changed)
    Q_PROPERTY(int nameLimit READ nameLimit CONSTANT)
    Q_PROPERTY(int descriptionLimit READ descriptionLimit CONSTANT)

public:
    struct Deps
    {
        QString channelId;
        // GET, PATCH and DELETE "/messenger/channels/<id>". Failures throw.
        std::function<QCoro::Task<ChannelDetails>(QString id)> details;
        std::function<QCoro::Task<ChannelDetails>(QString id, QString name, QString description)>
            update;
        std::function<QCoro::Task<>(QString id)> remove;
        // Asks the messenger state to load the conversation list again.
        std::function<void()> reloadConversations;
        // Closes the page (back to the chat room).
        std::function<void()> close;
        // Replaces the current location.
        std::function<void(const QString &)> go;
        // The share section of an owner or administrator, given the id and the handle.
        std::function<ConversationShareViewModel *(QString id, QString handle, QObject *parent)>
            makeShare;
    };

    static constexpr int kNameLimit = 64;
    static constexpr int kDescriptionLimit = 300;

    explicit ChannelSettingsViewModel(Deps deps, QObject *parent = nullptr);

    bool loading() const { return m_loading; }
    bool saving() const { return m_saving; }
    bool deleting() const { return m_deleting; }
    QString error() const { return m_error; }
    QString name() const;
    QString description() const;
    QString publicUsername() const;
    QString conversationId() const { return m_deps.channelId; }
    bool privileged() const;
    bool isOwner() const;
    ConversationShareViewModel *share() const { return m_share; }
    int nameLimit() const { return kNameLimit; }
    int descriptionLimit() const { return kDescriptionLimit; }

    // The text a field keeps when more is typed than its limit allows.
    Q_INVOKABLE static QString limited(const QString &text, int limit);
    // Sends both texts trimmed; nothing while a save runs or before the channel is loaded.
    Q_INVOKABLE void save(const QString &name, const QString &description);
    // Deletes after the page's confirmation; the owner only.
    Q_INVOKABLE void deleteChannel();

signals:
    void changed();
    // A short message on the danger colour.
    void notice(const QString &text);

private:
    QCoro::Task<> load();
    QCoro::Task<> runSave(QString name, QString description);
    QCoro::Task<> runDelete();

    Deps m_deps;
    std::optional<ChannelDetails> m_details;
    bool m_loading = true;
    bool m_saving = false;
    bool m_deleting = false;
    QString m_error;
    ConversationShareViewModel *m_share = nullptr;
};

} // namespace orvel
