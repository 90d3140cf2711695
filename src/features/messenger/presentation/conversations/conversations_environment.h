#pragma once

#include "core/api/http_types.h"
#include "core/router/route_table.h"
#include "core/utils/json.h"
#include "features/messenger/domain/directory_records.h"
#include "features/messenger/domain/message_entity.h"
#include "features/messenger/presentation/conversations/messenger_state_port.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

class AppLocalizations;
class BoxStore;
class CacheService;
class Clock;
class Localization;

// Whether the own profile has loaded with the informer bot available; views show the
// informer entry only then.
class InformerFlag : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool available() const = 0;

signals:
    void changed();
};

// The flag read from the own profile's state holder: its "state" property is "ProfileLoaded"
// and its "user" map holds availableBots.informer true.
class ProfileInformerFlag final : public InformerFlag
{
    Q_OBJECT
public:
    explicit ProfileInformerFlag(QObject *profileBloc, QObject *parent = nullptr);
    bool available() const override;

private:
    QPointer<QObject> m_bloc;
};

// The realtime events a topics list follows: the messenger data source's "new_message" and
// "topic_updated", relayed. Tests emit them directly.
class TopicEvents : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void message(const orvel::MessageEntity &message);
    void topicUpdated(const orvel::Json &payload);
};

// What the conversation screens use of the rest of the client. Start-up fills it from the
// registry; tests fill it with fakes. A missing piece disables what needs it.
struct ConversationsEnvironment
{
    QPointer<MessengerStatePort> port;
    Clock *clock = nullptr;
    // nullptr: the process-wide instance.
    Localization *localization = nullptr;
    // The active API base, for relative avatar addresses.
    std::function<QString()> apiBase;

    // Requests relative to the active API base; failures throw.
    std::function<QCoro::Task<Json>(QString path, QueryParams query)> get;
    std::function<QCoro::Task<Json>(QString path)> post;
    std::function<QCoro::Task<Json>(QString path, Json body)> patch;
    std::function<QCoro::Task<Json>(QString path, Json body)> postJson;

    // The cached own profile and storing a new copy.
    std::function<std::optional<Json>()> cachedProfile;
    std::function<void(const Json &)> saveProfile;

    // The saved-messages conversation: the cached id, storing it, and asking the service.
    std::function<std::optional<QString>()> readSavedId;
    std::function<void(const QString &)> writeSavedId;
    std::function<QCoro::Task<QString>()> getOrCreateSaved;

    // The key-value store holding the legacy "messenger_prefs" box.
    BoxStore *boxes = nullptr;

    // The informer flag of the own profile, and asking the profile to load.
    QPointer<InformerFlag> informer;
    std::function<void()> requestProfileLoad;

    // Navigation: push a location above the list; go to a location; push a page built in
    // place on the nearest navigator (the messenger section's).
    std::function<void(const QString &location)> push;
    std::function<void(const QString &location)> go;
    // The top page of the navigator showing it gives way to the location's page; closing the
    // top page.
    std::function<void(const QString &location)> replace;
    std::function<void()> pop;
    std::function<void(const QString &screen, const QVariantMap &arguments,
                       ViewModelFactory viewModel)>
        pushPage;

    // The topics list, the channel directory and the share target.
    std::function<QCoro::Task<>(QString path)> del;
    QPointer<TopicEvents> topicEvents;
    // Pushes a location with extra values and completes when its page is closed.
    std::function<QCoro::Task<>(QString location, QVariantMap extra)> pushAwait;
    std::function<void(const QString &location, const QVariantMap &extra)> goWith;
    std::function<QCoro::Task<QList<ChannelSummary>>(QString query)> listChannels;
    std::function<QCoro::Task<>(QString channelId)> subscribeToChannel;
    // Forgets the files shared into the client.
    std::function<void()> clearSharedFiles;
    // Closes the root navigator's top page; false when it is its only page.
    std::function<bool()> popRoot;
    // Runs `fn` on a later turn of the event loop.
    std::function<void(std::function<void()> fn)> later;

    const AppLocalizations &texts() const;
    Localization &languages() const;
};

// The chat room of a conversation, or none when the id cannot be one path segment.
std::optional<QString> chatRoomLocation(const QString &conversationId);

} // namespace orvel
