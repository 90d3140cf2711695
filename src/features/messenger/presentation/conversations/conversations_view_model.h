#pragma once

#include "core/utils/clock.h"
#include "features/messenger/presentation/conversations/conversation_filter.h"
#include "features/messenger/presentation/conversations/conversation_rows_model.h"
#include "features/messenger/presentation/conversations/conversations_environment.h"
#include "features/messenger/presentation/conversations/discovery_view_models.h"
#include "features/messenger/presentation/conversations/saved_pinned_tile_controller.h"
#include "features/messenger/presentation/conversations/username_gate.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace orvel {

// The conversation list: the chips, the name filter, the message search, the entries above
// the rows, the rows themselves and what a row's actions send.
class ConversationsViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the route")
    Q_PROPERTY(orvel::ConversationRowsModel *rows READ rows CONSTANT)
    Q_PROPERTY(orvel::UsernameGate *usernameGate READ usernameGate CONSTANT)
    Q_PROPERTY(orvel::SavedPinnedTileController *savedTile READ savedTile CONSTANT)
    Q_PROPERTY(orvel::NewChannelCreator *channelCreator READ channelCreator CONSTANT)
    Q_PROPERTY(int filter READ filter NOTIFY filterChanged)
    Q_PROPERTY(QString query READ query NOTIFY queryChanged)
    Q_PROPERTY(Body body READ body NOTIFY changed)
    Q_PROPERTY(bool showsEntries READ showsEntries NOTIFY changed)
    Q_PROPERTY(QVariantList contactRequests READ contactRequests NOTIFY changed)
    Q_PROPERTY(int contactRequestCount READ contactRequestCount NOTIFY changed)
    Q_PROPERTY(bool showsArchiveEntry READ showsArchiveEntry NOTIFY changed)
    Q_PROPERTY(int archivedCount READ archivedCount NOTIFY changed)
    Q_PROPERTY(bool showsInformer READ showsInformer NOTIFY changed)
    Q_PROPERTY(int unreadTotal READ unreadTotalCount NOTIFY changed)
    Q_PROPERTY(bool showsUnreadBadge READ showsUnreadBadge NOTIFY changed)
    Q_PROPERTY(bool showsMessageSearch READ showsMessageSearch NOTIFY searchChanged)
    Q_PROPERTY(bool searching READ searching NOTIFY searchChanged)
    Q_PROPERTY(QString searchHeader READ searchHeader NOTIFY searchChanged)
    Q_PROPERTY(QVariantList messageResults READ messageResults NOTIFY searchChanged)
public:
    static constexpr qint64 kSearchDebounceMs = 500;

    enum Body { Loading, List, Empty };
    Q_ENUM(Body)
    enum Filter { All, Unread, Personal, Groups, Channels };
    Q_ENUM(Filter)

    explicit ConversationsViewModel(ConversationsEnvironment env, QObject *parent = nullptr);
    ~ConversationsViewModel() override;

    ConversationRowsModel *rows() const { return m_rows; }
    UsernameGate *usernameGate() const { return m_gate; }
    SavedPinnedTileController *savedTile() const { return m_saved; }
    NewChannelCreator *channelCreator() const { return m_channels; }
    // The new-chat sheet's model, its contacts taken now; the previous one goes.
    Q_INVOKABLE orvel::NewChatSheetModel *newChatSheet();
    int filter() const { return int(m_filter.tab); }
    QString query() const { return m_filter.query; }
    Body body() const;
    // Contact requests, the archive, the AI entries and the saved tile are shown.
    bool showsEntries() const { return body() == List; }
    QVariantList contactRequests() const;
    int contactRequestCount() const { return int(state().contactRequests.size()); }
    bool showsArchiveEntry() const;
    int archivedCount() const { return m_archivedCount; }
    bool showsInformer() const;
    qint64 unreadTotal() const { return m_unreadTotal; }
    int unreadTotalCount() const { return int(m_unreadTotal); }
    bool showsUnreadBadge() const { return m_unreadTotal >= 1 && m_filter.tab != FilterTab::Unread; }
    bool showsMessageSearch() const { return m_filter.query.size() >= 2; }
    bool searching() const { return m_searching; }
    QString searchHeader() const;
    QVariantList messageResults() const;
    // The raw results of the last message search.
    const QList<Json> &rawMessageResults() const { return m_results; }

    // Set-up of the screen: loads the list when connected and idle, asks for the profile and
    // moves the legacy local pins and archives.
    Q_INVOKABLE void start();
    Q_INVOKABLE void selectFilter(int filter);
    // The user edited the search text (typing, pasting, deleting): filters by name and
    // searches the messages.
    Q_INVOKABLE void editQuery(const QString &text);
    // The clear button: only the name filter goes; results and a pending search stay.
    Q_INVOKABLE void clearQuery();
    void searchMessagesDebounced(const QString &text);

    // Row actions.
    Q_INVOKABLE void openConversation(const QString &conversationId);
    Q_INVOKABLE void togglePin(const QString &conversationId);
    Q_INVOKABLE void toggleArchive(const QString &conversationId);
    Q_INVOKABLE void deleteConversation(const QString &conversationId);
    // What the actions sheet and the delete dialog show: id, title, pinned, archived.
    Q_INVOKABLE QVariantMap actionsFor(const QString &conversationId) const;

    // Entries.
    Q_INVOKABLE void openMessageResult(int index);
    Q_INVOKABLE void openAnalyst();
    Q_INVOKABLE void openInformer();
    Q_INVOKABLE void openContactRequests();
    Q_INVOKABLE void openArchive();
    Q_INVOKABLE void acceptContactRequest(const QString &requestId);
    Q_INVOKABLE void rejectContactRequest(const QString &requestId);
    Q_INVOKABLE void openRequestSender(const QString &senderId);

    // The entry flow of the AI analyst and the informer.
    QCoro::Task<> openEntry(QString path);

signals:
    void filterChanged();
    void queryChanged();
    void changed();
    void searchChanged();

private:
    const MessengerState &state() const;
    std::optional<ConversationEntity> findConversation(const QString &id) const;
    // Recomputes the rows when the conversations, the filter, the user or the language
    // changed since the last time.
    void refresh(bool force = false);
    QCoro::Task<> runSearch(QString text, quint64 serial);

    ConversationsEnvironment m_env;
    ConversationRowsModel *m_rows;
    UsernameGate *m_gate;
    SavedPinnedTileController *m_saved;
    NewChannelCreator *m_channels;
    QPointer<NewChatSheetModel> m_sheet;
    ConversationFilter m_filter;
    // What the rows were last computed from.
    QList<ConversationEntity> m_source;
    ConversationFilter m_sourceFilter;
    std::optional<QString> m_sourceUser;
    bool m_computed = false;
    int m_archivedCount = 0;
    qint64 m_unreadTotal = 0;
    int m_listedCount = 0;

    QList<Json> m_results;
    bool m_searching = false;
    std::unique_ptr<ClockTimer> m_debounce;
    QString m_pendingSearch;
    quint64 m_searchSerial = 0;
};

// The archived conversations of any type, in the state's order, and their unarchive.
class ArchivedChatsViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the conversation list")
    Q_PROPERTY(orvel::ConversationRowsModel *rows READ rows CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY changed)
public:
    ArchivedChatsViewModel(ConversationsEnvironment env, std::function<void(QString)> toggle,
                           QObject *parent = nullptr);

    ConversationRowsModel *rows() const { return m_rows; }
    QString title() const;

    Q_INVOKABLE void unarchive(const QString &conversationId);
    Q_INVOKABLE void openConversation(const QString &conversationId);

signals:
    void changed();

private:
    void refresh();

    ConversationsEnvironment m_env;
    std::function<void(QString)> m_toggle;
    ConversationRowsModel *m_rows;
    QList<ConversationEntity> m_source;
    bool m_computed = false;
};

// Opens a conversation as its tile asks: a group with topics on its topics page, every
// other conversation in the chat room.
void openConversationFrom(const ConversationsEnvironment &env, const ConversationRow &row);

} // namespace orvel
