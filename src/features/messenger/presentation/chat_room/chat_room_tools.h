#pragma once

#include "core/utils/clock.h"
#include "core/utils/json.h"
#include "features/messenger/domain/message_entity.h"
#include "features/messenger/presentation/chat_room/chat_room_rules.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

namespace orvel {

class ChatRoomController;
class ChatRoomMessenger;

// The room's header menu and channel actions, in-chat search, what a selection does, the
// forward picker, calls and the transport badge, the pinned banner and the message actions.
// One per room, owned by its controller (`room.tools` in the views).
class ChatRoomTools : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made with each room")
    Q_PROPERTY(QStringList menuValues READ menuValues NOTIFY conversationChanged)
    Q_PROPERTY(int channelBarMode READ channelBarMode NOTIFY conversationChanged)
    Q_PROPERTY(bool searchMode READ searchMode NOTIFY searchChanged)
    Q_PROPERTY(QString searchCounter READ searchCounter NOTIFY searchChanged)
    Q_PROPERTY(bool showCallButton READ showCallButton NOTIFY conversationChanged)
    Q_PROPERTY(QString activeCallRoom READ activeCallRoom NOTIFY conversationChanged)
    Q_PROPERTY(int badgeState READ badgeState NOTIFY badgeChanged)
    Q_PROPERTY(QString badgeText READ badgeText NOTIFY badgeChanged)
    Q_PROPERTY(QString badgeTooltip READ badgeTooltip NOTIFY badgeChanged)
    Q_PROPERTY(bool pinBannerVisible READ pinBannerVisible NOTIFY pinsChanged)
    Q_PROPERTY(QString pinHeading READ pinHeading NOTIFY pinsChanged)
    Q_PROPERTY(QString pinPreview READ pinPreview NOTIFY pinsChanged)
    Q_PROPERTY(bool canPin READ canPin NOTIFY conversationChanged)
public:
    enum ChannelBar { ChannelComposer, ChannelSubscribed, ChannelSubscribe };
    Q_ENUM(ChannelBar)
    // Kept in step with TransportBadgeState.
    enum BadgeState { Server, Mesh, MeshGroup, Queued };
    Q_ENUM(BadgeState)

    struct Deps
    {
        ChatRoomMessenger *messenger = nullptr;
        Clock *clock = nullptr;
        // Puts a location on top of the room.
        std::function<void(const QString &location, const QVariantMap &extra)> push;
        // Leaves the room when there is somewhere to go back to.
        std::function<void()> pop;
        // Channel membership; each may throw.
        std::function<QCoro::Task<>(QString channelId)> subscribe;
        std::function<QCoro::Task<>(QString channelId)> unsubscribe;
        std::function<QCoro::Task<>(QString channelId)> deleteChannel;
        // The saved-messages conversation's id; throws when the answer has none.
        std::function<QCoro::Task<QString>()> savedConversation;
        std::function<QCoro::Task<QList<MessageEntity>>(QString conversationId)> pinnedMessages;
        // Opens the pinned list and answers the chosen message id (none: closed).
        std::function<QCoro::Task<QVariant>(QString conversationId, bool canUnpin)> openPinnedList;
        // Open call lines; the signed-in user's id (stored, may be absent).
        std::function<int()> lineCount;
        std::function<QCoro::Task<std::optional<QString>>()> userId;
        std::function<bool()> socketConnected;
        std::function<bool(const QString &userId)> meshVisible;
        std::function<void(const QString &text)> copyText;
        // Fetches an address into a file (a plain client, no credentials), kept only whole and
        // not shorter than `expectedBytes` (the size its message gives); throws on failure.
        std::function<QCoro::Task<>(QUrl url, QString path, std::optional<qint64> expectedBytes)>
            download;
        // Where the downloaded copies wait for the save dialog.
        QString tempDir;
    };

    static constexpr int kMaxCallLines = 3;
    static constexpr qint64 kSaveNoticeMs = 1000;

    ChatRoomTools(Deps deps, ChatRoomController *room);
    ~ChatRoomTools() override;

    // Header menu and channel.
    QStringList menuValues() const;
    int channelBarMode() const;
    Q_INVOKABLE void chooseMenu(const QString &value);
    // Minutes; negative: until unmuted.
    Q_INVOKABLE void muteFor(int minutes);
    Q_INVOKABLE void subscribeChannel();
    Q_INVOKABLE void unsubscribeConfirmed();
    Q_INVOKABLE void deleteChannelConfirmed();

    // Search.
    bool searchMode() const { return m_searchMode; }
    QString searchCounter() const { return m_search.counter(); }
    const ChatSearch &search() const { return m_search; }
    Q_INVOKABLE void enterSearch();
    Q_INVOKABLE void exitSearch();
    Q_INVOKABLE void performSearch(const QString &text);
    Q_INVOKABLE void olderMatch();
    Q_INVOKABLE void newerMatch();

    // Selection.
    Q_INVOKABLE void copySelection();
    Q_INVOKABLE void forwardSelection();
    // The dialog's count; 0: nothing to ask about.
    Q_INVOKABLE int deleteSelectionCount() const;
    Q_INVOKABLE void deleteSelectionConfirmed();

    // Forward picker: opened with ids, its rows for a search text, and the choice.
    Q_INVOKABLE void showForwardPicker(const QStringList &messageIds);
    Q_INVOKABLE QVariantList forwardRowsFor(const QString &query) const;
    Q_INVOKABLE void forwardTo(const QString &conversationId);
    Q_INVOKABLE void forwardToSaved();
    QStringList forwardIds() const { return m_forwardIds; }

    // Calls.
    bool showCallButton() const;
    QString activeCallRoom() const;
    Q_INVOKABLE void startCall();
    Q_INVOKABLE void joinActiveCall();
    TransportBadge badge() const;
    int badgeState() const { return int(badge().state); }
    QString badgeText() const;
    QString badgeTooltip() const;

    // Pins.
    bool canPin() const;
    const QList<MessageEntity> &pins() const { return m_pins; }
    qint64 pinsLoadedFor() const { return m_pinsLoadedFor; }
    bool pinBannerVisible() const;
    int pinIndex() const;
    QString pinHeading() const;
    QString pinPreview() const;
    Q_INVOKABLE void tapPin();
    Q_INVOKABLE void dismissPins();
    Q_INVOKABLE void openPinnedList();

    // Message actions.
    MessageActionSet actionSetFor(const QString &messageId) const;
    Q_INVOKABLE QVariantMap actionsFor(const QString &messageId) const;
    Q_INVOKABLE void togglePin(const QString &messageId);
    Q_INVOKABLE void copyMessage(const QString &messageId);
    Q_INVOKABLE void deleteMessage(const QString &messageId, bool forEveryone);
    Q_INVOKABLE QVariantMap messageInfo(const QString &messageId) const;
    // A text longer than the bubble shows, read piece by piece.
    Q_INVOKABLE void readWholeText(const QString &messageId);
    Q_INVOKABLE int textPieceCount(const QString &messageId) const;
    Q_INVOKABLE QString textPiece(const QString &messageId, int index) const;
    Q_INVOKABLE void saveFile(const QString &messageId);
    // The save dialog's answer for the pending download.
    Q_INVOKABLE void saveChosen(const QUrl &target);
    Q_INVOKABLE void saveCancelled();

signals:
    void conversationChanged();
    void searchChanged();
    void badgeChanged();
    void pinsChanged();
    void notice(const QString &text, bool error);
    void muteSheetRequested();
    // "unsubscribe" or "delete": the view asks, and calls the confirmed operation on yes.
    void channelConfirmRequested(const QString &kind);
    void forwardPickerRequested();
    void saveDialogRequested(const QString &suggestedName);
    void editRequested(const QString &messageId);
    void wholeTextRequested(const QString &messageId);

private:
    std::optional<ConversationEntity> conversation() const;
    std::optional<ConversationEntity> listedConversation() const;
    std::optional<MessageEntity> message(const QString &id) const;
    bool isMine(const MessageEntity &m) const;
    void applySearch();
    void onRoomState();
    void loadPins(qint64 count);
    QCoro::Task<> fetchPins(qint64 count);
    QCoro::Task<> channelRequest(QString kind);
    QCoro::Task<> forwardToSavedTask(QStringList ids);
    void forward(const QStringList &ids, const QString &target);
    QCoro::Task<> startCallTask(std::optional<QString> roomName);
    QCoro::Task<> openPinnedListTask();
    QCoro::Task<> downloadForSave(MessageEntity m);
    void dropPendingSave();
    bool alive() const;

    Deps m_deps;
    QPointer<ChatRoomController> m_room;
    bool m_searchMode = false;
    ChatSearch m_search;
    QStringList m_forwardIds;
    QList<ConversationEntity> m_recipients;
    bool m_callStarting = false;
    QList<MessageEntity> m_pins;
    qint64 m_pinsLoadedFor = 0;
    int m_pinIndex = 0;
    bool m_bannerShown = false;
    QString m_pendingSavePath;
    bool m_saving = false;
};

} // namespace orvel
