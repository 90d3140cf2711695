#pragma once

#include "core/api/http_types.h"
#include "core/utils/json.h"
#include "features/messenger/domain/conversation_entity.h"
#include "features/messenger/presentation/conversations/messenger_state_port.h"
#include "features/shared_media/domain/audio_message_player.h"
#include "features/user_profile/presentation/inline_shared_media.h"

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <QtQml/qqmlregistration.h>

namespace orvel {

class Clock;

// Another user's profile: who they are, where the signed-in user stands with them, and the
// actions that follow (write, call, contact requests, block, remove, alias, share).
class UserProfileViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the route")
    Q_PROPERTY(Body body READ body NOTIFY changed)
    Q_PROPERTY(Action action READ action NOTIFY changed)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString displayName READ displayName NOTIFY changed)
    Q_PROPERTY(QString nameRowText READ nameRowText NOTIFY changed)
    Q_PROPERTY(QString handle READ handle NOTIFY changed)
    Q_PROPERTY(QString initial READ initial NOTIFY changed)
    Q_PROPERTY(QString colorKey READ colorKey NOTIFY changed)
    Q_PROPERTY(QString avatarUrl READ avatarUrl NOTIFY changed)
    Q_PROPERTY(QString userId READ userId CONSTANT)
    Q_PROPERTY(bool showsRemove READ isContact NOTIFY changed)
    Q_PROPERTY(bool showsRevoke READ showsRevoke NOTIFY changed)
    Q_PROPERTY(bool iBlockedThem READ iBlockedThem NOTIFY changed)
    Q_PROPERTY(orvel::InlineSharedMedia *sharedMedia READ sharedMedia NOTIFY sharedMediaChanged)

public:
    enum class Body { Loading, Error, Content };
    Q_ENUM(Body)
    // The action area, first matching case.
    enum class Action { Busy, IBlocked, Blocked, Contact, RequestSent, RequestReceived, AddContact };
    Q_ENUM(Action)

    struct Deps
    {
        QPointer<MessengerStatePort> messenger;
        // The route's identifier: a user id or a username.
        QString userId;
        // Requests relative to the active API base; failures throw.
        std::function<QCoro::Task<Json>(QString path, QueryParams query)> get;
        std::function<QCoro::Task<Json>(QString path, Json body)> post;
        std::function<QCoro::Task<Json>(QString path, Json body)> put;
        std::function<QCoro::Task<Json>(QString path)> patch;
        std::function<QCoro::Task<>(QString path)> del;
        // The service took the contact's removal, or a request to connect (the contacts list
        // follows).
        std::function<void(const QString &userId)> contactRemoved;
        std::function<void(const QString &userId)> contactAdded;
        // The service took a block or an unblock: every screen showing it reads it again.
        std::function<void(const QString &userId)> blockChanged;
        std::function<QCoro::Task<ConversationEntity>(QString participantId)> createConversation;
        // Whether another call line may start (fewer than three).
        std::function<bool()> canAddLine;
        std::function<void(const QString &location)> push;
        // Opens the alias editor; true when it saved.
        std::function<QCoro::Task<QVariant>(QString userId, std::optional<QString> customName,
                                            QString profileName)>
            editAlias;
        std::function<void(const QString &)> copy;
        std::function<void(const QString &)> share;
        Clock *clock = nullptr;
        // The service's public web address ("https://" and its web host, no trailing slash).
        QString publicWebAddress;
        AudioMessagePlayerFactory makePlayer;
        // The files tab's documents (InlineSharedMedia).
        DocumentOpen openDocument{};
    };

    explicit UserProfileViewModel(Deps deps, QObject *parent = nullptr);

    Body body() const;
    Action action() const;
    bool loaded() const { return m_profile.has_value(); }
    QString title() const;
    QString displayName() const;
    QString nameRowText() const;
    QString handle() const;
    QString initial() const;
    QString colorKey() const;
    QString avatarUrl() const;
    QString userId() const { return m_deps.userId; }
    QString username() const;
    bool isContact() const { return m_isContact; }
    bool showsRevoke() const { return m_pendingRequest == u"sent" && m_requestId.has_value(); }
    bool iBlockedThem() const { return m_iBlockedThem; }
    bool busy() const { return m_busy; }
    std::optional<QString> pendingRequest() const { return m_pendingRequest; }
    std::optional<QString> requestId() const { return m_requestId; }
    std::optional<QString> conversationId() const { return m_conversationId; }
    std::optional<QString> customName() const { return m_customName; }
    std::optional<QString> loadError() const { return m_loadError; }
    InlineSharedMedia *sharedMedia() const { return m_media; }
    // The profile link, or none without a username.
    std::optional<QString> profileLink() const;
    // The text handed to the share sheet.
    QString shareText() const;

    // Runs the load again (the reload trigger and the handlers use it); awaited by tests.
    QCoro::Task<> load();

    Q_INVOKABLE void openChat();
    Q_INVOKABLE void startCall();
    Q_INVOKABLE void shareContact();
    Q_INVOKABLE void copyLink();
    Q_INVOKABLE void sendContactRequest();
    Q_INVOKABLE void acceptRequest();
    Q_INVOKABLE void declineRequest();
    Q_INVOKABLE void revokeRequest();
    // Block and remove run after their confirmation dialogs.
    Q_INVOKABLE void block();
    Q_INVOKABLE void unblock();
    Q_INVOKABLE void removeContact();
    Q_INVOKABLE void editAlias();
    // A block or unblock made elsewhere (another page, the assistant): read again when it
    // concerns this person.
    void blockChangedElsewhere(const QString &userId);

    // The coroutines behind the buttons, for tests that wait for them.
    QCoro::Task<std::optional<QString>> getOrCreateConversation();
    QCoro::Task<> openChatTask();
    QCoro::Task<> startCallTask();
    QCoro::Task<> sendContactRequestTask();
    QCoro::Task<> revokeTask();
    QCoro::Task<> blockTask();
    QCoro::Task<> unblockTask();
    QCoro::Task<> removeTask();
    QCoro::Task<> editAliasTask();
    QCoro::Task<> shareTask();

signals:
    void changed();
    void sharedMediaChanged();
    void notice(const QString &text, bool isError);
    // A load ended (tests wait for it).
    void loadFinished();

private:
    struct Watched
    {
        qsizetype contactRequests = 0;
        qsizetype conversations = 0;
        qsizetype sentContactRequests = 0;
        std::optional<QString> contactRequestSent;
        bool operator==(const Watched &) const = default;
    };
    Watched watched() const;
    void onMessengerState();
    void findConversation();
    void setConversation(const QString &id);
    QCoro::Task<> loadAlias();
    QCoro::Task<> startCallSteps();
    void send(MessengerEvent event);
    void setBusy(bool busy);
    // The identifier as one path segment, or none for "", "." and "..".
    std::optional<QString> segment() const;
    // Tells the other screens of a block or unblock done here.
    void announceBlock();

    Deps m_deps;
    std::optional<Json> m_profile;
    bool m_loading = true;
    std::optional<QString> m_loadError;
    bool m_isContact = false;
    std::optional<QString> m_pendingRequest;
    std::optional<QString> m_requestId;
    bool m_busy = false;
    bool m_isBlocked = false;
    bool m_iBlockedThem = false;
    std::optional<QString> m_conversationId;
    std::optional<QString> m_customName;
    bool m_callStarting = false;
    bool m_announcing = false;
    Watched m_watched;
    InlineSharedMedia *m_media = nullptr;
};

} // namespace orvel
