#pragma once

#include "features/messenger/presentation/bloc/messenger_state.h"

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <functional>

class QJSEngine;
class QQmlEngine;

namespace orvel {

class MessengerBloc;

// The messenger state as the views read it, and the screens' events as they send them.
//
// One store per state holder (`of()`); QML reaches the one start-up installs as the singleton
// `MessengerStore` (C++ ownership). Each property notifies only when its own value changed,
// and each keyed reader has a change signal naming its key. Nullable texts read as "" when
// none. The realtime connection is not offered here, so no token ever passes through QML, and
// the call invitation comes without its room key ("e2eeKey" stays on the C++ side).
class MessengerStore : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY isConnectedChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(QString newConversationId READ newConversationId NOTIFY newConversationIdChanged)
    Q_PROPERTY(QString currentUserId READ currentUserId NOTIFY currentUserIdChanged)
    Q_PROPERTY(QVariantMap pendingCallInvite READ pendingCallInvite
                   NOTIFY pendingCallInviteChanged)
    Q_PROPERTY(QString socketError READ socketError NOTIFY socketErrorChanged)
    Q_PROPERTY(qint64 missedCallsCount READ missedCallsCount NOTIFY missedCallsCountChanged)
    Q_PROPERTY(qint64 pendingCalendarInvites READ pendingCalendarInvites
                   NOTIFY pendingCalendarInvitesChanged)
    Q_PROPERTY(qint64 pendingContactRequests READ pendingContactRequests
                   NOTIFY pendingContactRequestsChanged)
    Q_PROPERTY(QString contactRequestSent READ contactRequestSent
                   NOTIFY contactRequestSentChanged)
    Q_PROPERTY(QVariantList contactRequests READ contactRequests NOTIFY contactRequestsChanged)
    Q_PROPERTY(QVariantList sentContactRequests READ sentContactRequests
                   NOTIFY sentContactRequestsChanged)
    // Conversation id -> room name of the group call under way there.
    Q_PROPERTY(QVariantMap activeGroupCalls READ activeGroupCalls NOTIFY activeGroupCallsChanged)
    Q_PROPERTY(QVariantList searchResults READ searchResults NOTIFY searchResultsChanged)

public:
    // The store of `bloc`, made on first use as its child.
    static MessengerStore &of(MessengerBloc &bloc);

    // What QML gets: the store start-up installed, or a store over no holder (initial values,
    // events dropped) while there is none.
    static MessengerStore *create(QQmlEngine *, QJSEngine *);
    // Start-up installs the lookup of its store; an empty function removes it.
    static void setInstanceProvider(std::function<MessengerStore *()> provider);

    bool isConnected() const { return m_state.isConnected; }
    bool isLoading() const { return m_state.isLoading; }
    QString error() const { return m_state.error.value_or(QString()); }
    QString newConversationId() const { return m_state.newConversationId.value_or(QString()); }
    QString currentUserId() const { return m_state.currentUserId.value_or(QString()); }
    // Empty when none.
    QVariantMap pendingCallInvite() const;
    QString socketError() const { return m_state.socketError.value_or(QString()); }
    qint64 missedCallsCount() const { return m_state.missedCallsCount; }
    qint64 pendingCalendarInvites() const { return m_state.pendingCalendarInvites; }
    qint64 pendingContactRequests() const { return m_state.pendingContactRequests; }
    QString contactRequestSent() const { return m_state.contactRequestSent.value_or(QString()); }
    QVariantList contactRequests() const;
    QVariantList sentContactRequests() const;
    QVariantMap activeGroupCalls() const;
    QVariantList searchResults() const;

    // The typing line under a typing key ("<conversationId>" or "<conversationId>:<topicId>"):
    // "" when nobody types there.
    Q_INVOKABLE QString typingText(const QString &key) const;
    // The loaded members of a group, as maps; empty when never loaded.
    Q_INVOKABLE QVariantList groupMembers(const QString &conversationId) const;
    // The analyst's reply streamed so far in a conversation; "" when none.
    Q_INVOKABLE QString pendingAnalystText(const QString &conversationId) const;
    // The seam stored for a message ({conversationId, messageId, steps, durationMs}); empty
    // when none.
    Q_INVOKABLE QVariantMap analystSeam(const QString &messageId) const;

    // The screens' events. An argument taken as QVariant is optional: null or undefined
    // leaves the field empty.
    Q_INVOKABLE void disconnectMessenger();
    Q_INVOKABLE void loadConversations();
    Q_INVOKABLE void openConversation(const QString &conversationId,
                                      const QVariant &topicId = {});
    // `options` holds the optional fields of a message under their names: fileUrl, fileName,
    // fileSize, fileType, s3Key, thumbnailSmallUrl, thumbnailMediumUrl, thumbnailLargeUrl,
    // fileRecordId, topicId, replyToId, waveform (numbers), durationMs, silent. A value of
    // another type is left out.
    Q_INVOKABLE void sendMessage(const QString &conversationId, const QString &content,
                                 const QVariantMap &options = {});
    Q_INVOKABLE void loadMoreMessages(const QString &conversationId);
    Q_INVOKABLE void searchUsers(const QString &query);
    Q_INVOKABLE void startConversationWith(const QString &userId);
    Q_INVOKABLE void clearNewConversation();
    Q_INVOKABLE void dismissCallInvite();
    Q_INVOKABLE void markConversationRead(const QString &conversationId);
    Q_INVOKABLE void createGroup(const QString &name, const QStringList &participantIds);
    Q_INVOKABLE void loadGroupMembers(const QString &conversationId);
    Q_INVOKABLE void addGroupMembers(const QString &conversationId, const QStringList &userIds);
    Q_INVOKABLE void removeGroupMember(const QString &conversationId, const QString &userId);
    Q_INVOKABLE void changeGroupRole(const QString &conversationId, const QString &userId,
                                     const QString &role);
    Q_INVOKABLE void updateGroupInfo(const QString &conversationId, const QVariant &name = {},
                                     const QVariant &avatarUrl = {},
                                     const QVariant &description = {});
    Q_INVOKABLE void leaveGroup(const QString &conversationId);
    Q_INVOKABLE void deleteGroup(const QString &conversationId);
    Q_INVOKABLE void updateGroupSettings(const QString &conversationId,
                                         const QVariant &slowMode = {},
                                         const QVariant &topicsEnabled = {},
                                         const QVariant &autoDeleteDays = {});
    // `duration` in minutes; none: until unmuted.
    Q_INVOKABLE void muteConversation(const QString &conversationId,
                                      const QVariant &duration = {});
    Q_INVOKABLE void unmuteConversation(const QString &conversationId);
    Q_INVOKABLE void saveDraft(const QString &conversationId, const QString &text);
    Q_INVOKABLE void setConversationArchived(const QString &conversationId, bool archived);
    Q_INVOKABLE void setConversationPinned(const QString &conversationId, bool pinned);
    Q_INVOKABLE void forwardMessages(const QStringList &messageIds,
                                     const QString &targetConversationId);
    Q_INVOKABLE void editMessage(const QString &conversationId, const QString &messageId,
                                 const QString &content);
    Q_INVOKABLE void deleteMessage(const QString &conversationId, const QString &messageId,
                                   bool forEveryone);
    Q_INVOKABLE void sendTyping(const QString &conversationId, bool isTyping);
    Q_INVOKABLE void reactToMessage(const QString &conversationId, const QString &messageId,
                                    const QString &emoji);
    Q_INVOKABLE void pinMessage(const QString &conversationId, const QString &messageId);
    Q_INVOKABLE void unpinMessage(const QString &conversationId, const QString &messageId);
    Q_INVOKABLE void unpinAllMessages(const QString &conversationId);
    // `upTo` a date and time.
    Q_INVOKABLE void dismissPins(const QString &conversationId, const QVariant &upTo = {});
    Q_INVOKABLE void sendContactRequest(const QString &receiverId);
    Q_INVOKABLE void loadContactRequests();
    Q_INVOKABLE void loadSentContactRequests();
    Q_INVOKABLE void acceptContactRequest(const QString &requestId);
    Q_INVOKABLE void rejectContactRequest(const QString &requestId);
    Q_INVOKABLE void loadBadgeCounts();
    Q_INVOKABLE void clearSocketError();

signals:
    void isConnectedChanged();
    void isLoadingChanged();
    void errorChanged();
    void newConversationIdChanged();
    void currentUserIdChanged();
    void pendingCallInviteChanged();
    void socketErrorChanged();
    void missedCallsCountChanged();
    void pendingCalendarInvitesChanged();
    void pendingContactRequestsChanged();
    void contactRequestSentChanged();
    void contactRequestsChanged();
    void sentContactRequestsChanged();
    void activeGroupCallsChanged();
    void searchResultsChanged();
    void typingTextChanged(const QString &key);
    void groupMembersChanged(const QString &conversationId);
    void pendingAnalystTextChanged(const QString &conversationId);
    void analystSeamChanged(const QString &messageId);

private:
    explicit MessengerStore(MessengerBloc *bloc, QObject *parent = nullptr);
    void follow();
    static QVariantMap shownInvite(const MessengerState &state);
    template <class Event> void send(Event event);

    QPointer<MessengerBloc> m_bloc;
    MessengerState m_state; // the state last followed (shares the holder's lists and maps)
};

} // namespace orvel
