/*
 * Turns the messenger state behind the port into rows for the conversation list and the archived
 * page, and sends user actions back to the port as events instead of changing the state itself. A
 * state change leads to a refresh, which compares the shared list with the one last used and
 * rebuilds rows only when something relevant differs. Message search runs beside this: typing
 * restarts a timer, the timer starts a request, and a serial number decides whether its answer
 * still counts. Coroutines and page factories hold guarded pointers, because they can outlive the
 * view model.
 */
#include "conversations_view_model.h"

#include "core/utils/iso_date_time.h"
#include "core/utils/outside_text.h"
#include "core/utils/run_detached.h"
#include "core/utils/url_path.h"
#include "features/messenger/presentation/conversations/local_prefs_migration.h"
#include "features/messenger/presentation/conversations/messenger_state_port.h"
#include "l10n/app_localizations.h"
#include "l10n/localization.h"

#include <QLoggingCategory>
#include <QPointer>

namespace orvel {

Q_LOGGING_CATEGORY(lcConversations, "orvel.conversations")

namespace {

// The rows for `list`; a row of `previous` whose conversation is unchanged is kept as it is,
// shared and not rebuilt (pass none when the language or the user changed).
std::vector<ConversationRow> rowsOf(const std::vector<const ConversationEntity *> &list,
                                    const std::optional<QString> &user,
                                    const AppLocalizations &texts, const QString &apiBase,
                                    bool showPins, const ConversationRowsModel *previous)
{
    static const std::vector<ConversationRow> none;
    const std::vector<ConversationRow> &had = previous ? previous->records() : none;
    // The previous rows mostly come in the same order: follow them with a cursor, and look a
    // row up by id only where the order differs (the index is built once a few have).
    size_t cursor = 0;
    int misses = 0;
    QHash<QString, size_t> rowById;
    const auto previousRow = [&](const QString &id) -> const ConversationRow * {
        // Looking at two rows lets the cursor step over one removed row. With A, B, C before and
        // A, C now, A moves the cursor to 1, then C is found at 2. A new row misses without moving
        // the cursor, so the rows after it still match.
        for (size_t at = cursor; at < had.size() && at < cursor + 2; ++at) {
            if (had[at].conversation().id == id) {
                cursor = at + 1;
                return &had[at];
            }
        }
        // The first eight misses scan the previous rows directly, which is cheaper than building
        // an index for a few moved or new conversations. From the ninth on, the hash is used.
        if (++misses <= 8) {
            for (const ConversationRow &r : had) {
                if (r.conversation().id == id)
                    return &r;
            }
            return nullptr;
        }
        // Emptiness doubles as the "not built yet" mark. That works because the lookup is called
        // only when there are previous rows, so a built index has at least one entry.
        if (rowById.isEmpty()) {
            rowById.reserve(qsizetype(had.size()));
            for (size_t at = 0; at < had.size(); ++at)
                rowById.insert(had[at].conversation().id, at);
        }
        const auto it = rowById.constFind(id);
        return it == rowById.constEnd() ? nullptr : &had[*it];
    };
    std::vector<ConversationRow> rows;
    rows.reserve(list.size());
    for (const ConversationEntity *c : list) {
        const bool pinned = showPins && c->chatPinnedAt.has_value();
        const ConversationRow *kept = had.empty() ? nullptr : previousRow(c->id);
        // The pin shown depends on `showPins` as well as on the conversation, so it is compared
        // separately. The texts, user and API base are not compared here; the caller must withhold
        // `previous` when the texts or the user changed.
        if (kept && kept->tile().pinned == pinned && kept->conversation() == *c)
            rows.push_back(*kept);
        else
            rows.emplace_back(*c, ConversationTileInfo::from(*c, user, texts, pinned, apiBase));
    }
    return rows;
}

QString apiBaseOf(const ConversationsEnvironment &env)
{
    return env.apiBase ? env.apiBase() : QString();
}

} // namespace

void openConversationFrom(const ConversationsEnvironment &env, const ConversationRow &row)
{
    // A topics conversation never falls back to the chat room: without `pushPage` the tap does
    // nothing.
    if (row.tile().tap == ConversationTileInfo::Tap::Topics) {
        if (env.pushPage)
            env.pushPage(QStringLiteral("TopicsListScreen"),
                         {{QStringLiteral("conversationId"), row.conversation().id},
                          {QStringLiteral("conversationName"), row.tile().topicsTitle}},
                         {});
        return;
    }
    if (const std::optional<QString> location = chatRoomLocation(row.conversation().id);
        location && env.push)
        env.push(*location);
}

// ---- The list -------------------------------------------------------------------------------

NewChatSheetModel *ConversationsViewModel::newChatSheet()
{
    // Each call hands out a fresh sheet. The old one is deleted on a later turn of the event loop,
    // so a call still running inside it can finish.
    if (m_sheet)
        m_sheet->deleteLater();
    m_sheet = new NewChatSheetModel(m_env, this);
    return m_sheet;
}

ConversationsViewModel::ConversationsViewModel(ConversationsEnvironment env, QObject *parent)
    : QObject(parent), m_env(std::move(env)), m_rows(new ConversationRowsModel(this)),
      m_gate(new UsernameGate(m_env, this)), m_saved(new SavedPinnedTileController(m_env, this)),
      m_channels(new NewChannelCreator(m_env, this))
{
    // The helpers above take `m_env` because `env` has been moved from. The timer exists only with
    // a clock, hence the null checks wherever it is used.
    if (m_env.clock) {
        m_debounce = std::make_unique<ClockTimer>(*m_env.clock);
        m_debounce->setSingleShot(true);
        connect(m_debounce.get(), &ClockTimer::timeout, this, [this] {
            // Taking a new serial when the timer fires makes the answer of any earlier request
            // stale, even if it arrives after this one's.
            runDetached(runSearch(m_pendingSearch, ++m_searchSerial),
                        QStringLiteral("[conversations] message search"));
        });
    }
    if (m_env.port)
        connect(m_env.port, &MessengerStatePort::stateChanged, this, [this] { refresh(); });
    if (m_env.informer)
        connect(m_env.informer, &InformerFlag::changed, this, &ConversationsViewModel::changed);
    // Rows hold finished texts, so a language switch must force a rebuild although the
    // conversations are the same. The search header is translated too and has its own signal.
    connect(&m_env.languages(), &Localization::languageChanged, this, [this] {
        refresh(true);
        emit searchChanged();
    });
    refresh();
}

ConversationsViewModel::~ConversationsViewModel() = default;

const MessengerState &ConversationsViewModel::state() const
{
    // Static, so that the returned reference stays valid when there is no port.
    static const MessengerState none;
    return m_env.port ? m_env.port->state() : none;
}

void ConversationsViewModel::refresh(bool force)
{
    const MessengerState &s = state();
    // This compares the lists' shared storage, not their contents, so it costs the same for any
    // length. Keeping a copy in `m_source` holds that storage alive, so a changed list cannot pass
    // for the old one by reusing its address.
    const bool same = m_computed && s.conversations.isSharedWith(m_source) &&
                      m_filter == m_sourceFilter && s.currentUserId == m_sourceUser;
    if (same && !force) {
        emit changed(); // requests, loading or connection may have changed
        return;
    }
    // A new filter alone may reuse rows, since their texts do not depend on it. A forced refresh
    // or another user may not: previews and missed calls are worked out for the signed-in user.
    const bool textsKept = m_computed && !force && s.currentUserId == m_sourceUser;
    m_computed = true;
    m_source = s.conversations;
    m_sourceFilter = m_filter;
    m_sourceUser = s.currentUserId;
    // The pointers lead into the state's list and must not outlive this call; the rows made below
    // keep copies.
    const std::vector<const ConversationEntity *> listed =
        filteredConversations(s.conversations, m_filter);
    m_listedCount = int(listed.size());
    m_archivedCount = int(filteredConversations(s.conversations, m_filter, true).size());
    // Counted over the whole list, so neither the tab nor the query changes the total.
    m_unreadTotal = orvel::unreadTotal(s.conversations);
    m_rows->apply(rowsOf(listed, s.currentUserId, m_env.texts(), apiBaseOf(m_env), true,
                         textsKept ? m_rows : nullptr));
    emit changed();
}

ConversationsViewModel::Body ConversationsViewModel::body() const
{
    const MessengerState &s = state();
    // Nothing to show yet and nothing known: the empty view only once a load has ended.
    if (s.conversations.isEmpty() && (s.isLoading || !s.conversationsLoaded))
        return Loading;
    // A chosen tab or a query keeps the list view even with no matches. A query without hits gives
    // List, while the same zero rows on the All tab without a query give Empty.
    if (m_listedCount > 0 || m_filter.tab != FilterTab::All || !m_filter.query.isEmpty())
        return List;
    return Empty;
}

QVariantList ConversationsViewModel::contactRequests() const
{
    QVariantList out;
    // Requests belong to the unfiltered front page only; a query or another tab hides them.
    if (!m_filter.query.isEmpty() || m_filter.tab != FilterTab::All)
        return out;
    const QString base = apiBaseOf(m_env);
    for (const Json &record : state().contactRequests) {
        const ContactRequestTileInfo t = ContactRequestTileInfo::from(record, m_env.texts(), base);
        out << QVariantMap{{QStringLiteral("id"), t.id},
                           {QStringLiteral("senderId"), t.senderId},
                           {QStringLiteral("name"), t.name},
                           {QStringLiteral("subtitle"), t.subtitle},
                           {QStringLiteral("avatarUrl"), t.avatarUrl},
                           {QStringLiteral("avatarLetter"), t.avatarLetter},
                           {QStringLiteral("ringColor"), t.ringColor}};
    }
    return out;
}

bool ConversationsViewModel::showsArchiveEntry() const
{
    return m_filter.query.isEmpty() && m_filter.tab == FilterTab::All && m_archivedCount > 0;
}

bool ConversationsViewModel::showsInformer() const
{
    // Unlike the archive entry, this one does not depend on the tab, only on the query being
    // empty.
    return m_filter.query.isEmpty() && m_env.informer && m_env.informer->available();
}

QString ConversationsViewModel::searchHeader() const
{
    return m_searching ? m_env.texts().messengerSearchInMessages()
                       : m_env.texts().messengerFoundInMessages(m_results.size());
}

QVariantList ConversationsViewModel::messageResults() const
{
    QVariantList out;
    for (const Json &r : m_results) {
        QString time;
        // A missing or unreadable time leaves the text empty and keeps the result in the list.
        if (const std::optional<QString> sentAt = stringAt(r, "sentAt")) {
            if (const std::optional<IsoDateTime> t = IsoDateTime::parse(*sentAt))
                time = t->toQDateTime().toLocalTime().toString(QStringLiteral("dd.MM HH:mm"));
        }
        const std::optional<QString> conversationId = stringAt(r, "conversationId");
        out << QVariantMap{
            {QStringLiteral("title"), stringAt(r, "senderName").value_or(QString())},
            {QStringLiteral("content"),
             cutText(stringAt(r, "content").value_or(QString()), kPreviewTextUnits)},
            {QStringLiteral("time"), time},
            {QStringLiteral("tappable"),
             conversationId && chatRoomLocation(*conversationId).has_value()},
        };
    }
    return out;
}

void ConversationsViewModel::start()
{
    const MessengerState &s = state();
    // No load is requested while one is running or the connection is down.
    if (m_env.port && !s.isLoading && s.isConnected)
        m_env.port->add(LoadConversations{});
    if (m_env.requestProfileLoad)
        m_env.requestProfileLoad();
    if (m_env.boxes && m_env.port) {
        QPointer<ConversationsViewModel> self(this);
        // The callback lets the migration ask whether this view model still exists.
        LocalPrefsMigration::run(*m_env.boxes, *m_env.port, [self] { return !self.isNull(); });
    }
}

void ConversationsViewModel::selectFilter(int filter)
{
    // The range is checked before the cast, since the number comes in as a plain int. Choosing the
    // current tab again causes no signals and no rebuild.
    if (filter < All || filter > Channels || filter == int(m_filter.tab))
        return;
    m_filter.tab = FilterTab(filter);
    emit filterChanged();
    refresh();
}

void ConversationsViewModel::editQuery(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed != m_filter.query) {
        m_filter.query = trimmed;
        emit queryChanged();
        refresh();
        emit searchChanged();
    }
    // Runs even when the trimmed text is unchanged. Going from "ann" to "ann " leaves the list
    // alone but restarts the search timer.
    searchMessagesDebounced(trimmed);
}

void ConversationsViewModel::clearQuery()
{
    if (m_filter.query.isEmpty())
        return;
    m_filter.query.clear();
    emit queryChanged();
    refresh();
    emit searchChanged();
}

void ConversationsViewModel::searchMessagesDebounced(const QString &text)
{
    if (m_debounce)
        m_debounce->stop();
    // The length counts UTF-16 units, so "a" clears the results at once and "an" is searched.
    if (text.size() < 2) {
        // Whatever is still on its way answers a text that is gone.
        ++m_searchSerial;
        m_results.clear();
        m_searching = false;
        emit searchChanged();
        return;
    }
    // Set before the delay, so the header reads as searching from the first keystroke. Earlier
    // results stay in place until an answer replaces them.
    m_searching = true;
    m_pendingSearch = text;
    if (m_debounce)
        m_debounce->start(kSearchDebounceMs);
    emit searchChanged();
}

// The text is taken by value because the coroutine continues after its caller has returned.
QCoro::Task<> ConversationsViewModel::runSearch(QString text, quint64 serial)
{
    if (!m_env.get)
        co_return;
    QPointer<ConversationsViewModel> self(this);
    // Stays empty on a failure or a malformed body, which keeps the earlier results. An empty
    // array is a real answer and clears them.
    std::optional<QList<Json>> answer;
    QueryParams query;
    query.append({QStringLiteral("q"), text});
    try {
        const Json body = co_await m_env.get(QStringLiteral("/messenger/messages/search"), query);
        if (body.is_array()) {
            QList<Json> items;
            bool objects = true;
            for (const Json &item : body) {
                // One item that is not an object rejects the whole answer: [{}, 3] changes
                // nothing, although its first item would fit.
                if (!item.is_object()) {
                    objects = false;
                    break;
                }
                items << item;
            }
            if (objects)
                answer = std::move(items);
        }
    } catch (const std::exception &e) {
        qCDebug(lcConversations).noquote()
            << "[conversations] message search failed: " + QString::fromUtf8(e.what());
    }
    // Gone, or a later search took over: this answer shows nothing.
    if (!self || serial != m_searchSerial)
        co_return;
    if (answer)
        m_results = std::move(*answer);
    m_searching = false;
    emit searchChanged();
}

// Searches the full state rather than the visible rows, so archived and filtered-out conversations
// are found too. The result is a copy and survives later state changes.
std::optional<ConversationEntity> ConversationsViewModel::findConversation(const QString &id) const
{
    for (const ConversationEntity &c : state().conversations) {
        if (c.id == id)
            return c;
    }
    return std::nullopt;
}

void ConversationsViewModel::openConversation(const QString &conversationId)
{
    // Only a conversation that currently has a row can be opened here, because the row's tile
    // decides where the tap leads.
    if (const ConversationRow *row = m_rows->rowFor(conversationId))
        openConversationFrom(m_env, *row);
}

void ConversationsViewModel::togglePin(const QString &conversationId)
{
    if (!m_env.port)
        return;
    const std::optional<ConversationEntity> c = findConversation(conversationId);
    // An unknown conversation is treated as not pinned, so the request is to pin it.
    m_env.port->add(SetConversationPinned{conversationId, !c || !c->chatPinnedAt});
}

void ConversationsViewModel::toggleArchive(const QString &conversationId)
{
    if (!m_env.port)
        return;
    const std::optional<ConversationEntity> c = findConversation(conversationId);
    const bool archive = !c || !c->archivedAt;
    m_env.port->add(SetConversationArchived{conversationId, archive});
    // Archiving a pinned conversation also unpins it; unarchiving does not restore the pin. `c` is
    // a copy, so its pin can still be read after the first event has been handed to the port.
    if (archive && c && c->chatPinnedAt)
        m_env.port->add(SetConversationPinned{conversationId, false});
}

void ConversationsViewModel::deleteConversation(const QString &conversationId)
{
    if (m_env.port)
        m_env.port->add(DeleteGroup{conversationId});
}

QVariantMap ConversationsViewModel::actionsFor(const QString &conversationId) const
{
    const std::optional<ConversationEntity> c = findConversation(conversationId);
    // An unknown id gives an empty map instead of a half-filled one.
    if (!c)
        return {};
    const AppLocalizations &texts = m_env.texts();
    const QString name = conversationActionName(*c, texts);
    return {{QStringLiteral("conversationId"), c->id},
            {QStringLiteral("title"), name},
            {QStringLiteral("pinned"), c->chatPinnedAt.has_value()},
            {QStringLiteral("archived"), c->archivedAt.has_value()},
            {QStringLiteral("deleteText"), texts.messengerDeleteChatConfirm(name)}};
}

void ConversationsViewModel::openMessageResult(int index)
{
    // Results can be replaced between drawing and tapping, so the index is checked against the
    // current list.
    if (index < 0 || index >= m_results.size())
        return;
    const std::optional<QString> id = stringAt(m_results.at(index), "conversationId");
    if (!id)
        return;
    if (const std::optional<QString> location = chatRoomLocation(*id); location && m_env.push)
        m_env.push(*location);
}

void ConversationsViewModel::openAnalyst()
{
    runDetached(openEntry(QStringLiteral("/messenger/ai-analyst")),
                QStringLiteral("[conversations] analyst entry"));
}

void ConversationsViewModel::openInformer()
{
    runDetached(openEntry(QStringLiteral("/informer-bot")),
                QStringLiteral("[conversations] informer entry"));
}

// Posts to the given path and opens the chat room named by "conversationId" in the answer. A
// failed request or an answer without that id leaves the user where they are.
QCoro::Task<> ConversationsViewModel::openEntry(QString path)
{
    if (!m_env.post)
        co_return;
    QPointer<ConversationsViewModel> self(this);
    std::optional<QString> id;
    try {
        const Json answer = co_await m_env.post(path);
        id = stringAt(answer, "conversationId");
    } catch (const std::exception &e) {
        qCDebug(lcConversations).noquote()
            << "[conversations] entry " + path + " failed: " + QString::fromUtf8(e.what());
    }
    // The page may have been closed during the request; members, including `m_env`, may be used
    // only after this check.
    if (!self || !id)
        co_return;
    if (const std::optional<QString> location = chatRoomLocation(*id); location && m_env.push)
        m_env.push(*location);
}

void ConversationsViewModel::openContactRequests()
{
    if (m_env.push)
        m_env.push(QStringLiteral("/dashboard/messenger/contacts"));
}

void ConversationsViewModel::openArchive()
{
    if (!m_env.pushPage)
        return;
    QPointer<ConversationsViewModel> self(this);
    // The page factory and its toggle keep their own copy of the environment, so they still work
    // once this view model is gone.
    ConversationsEnvironment env = m_env;
    m_env.pushPage(QStringLiteral("ArchivedChatsScreen"), {},
                   [self, env](RoutePage &) -> std::unique_ptr<QObject> {
                       auto toggle = [self, env](const QString &id) {
                           // While the list exists, its toggle decides the direction from the
                           // current state. Afterwards the archived state is simply set to false,
                           // which fits because the page lists archived conversations only.
                           if (self) {
                               self->toggleArchive(id);
                           } else if (env.port) {
                               env.port->add(SetConversationArchived{id, false});
                           }
                       };
                       return std::make_unique<ArchivedChatsViewModel>(env, toggle);
                   });
}

void ConversationsViewModel::acceptContactRequest(const QString &requestId)
{
    if (m_env.port)
        m_env.port->add(AcceptContactRequest{requestId});
}

void ConversationsViewModel::rejectContactRequest(const QString &requestId)
{
    if (m_env.port)
        m_env.port->add(RejectContactRequest{requestId});
}

void ConversationsViewModel::openRequestSender(const QString &senderId)
{
    // The id becomes part of a path, so one that cannot be a single segment opens nothing.
    if (isSafePathSegment(senderId) && m_env.push)
        m_env.push(QStringLiteral("/dashboard/user/") + pathSegment(senderId));
}

// ---- The archived page ----------------------------------------------------------------------

ArchivedChatsViewModel::ArchivedChatsViewModel(ConversationsEnvironment env,
                                               std::function<void(QString)> toggle,
                                               QObject *parent)
    : QObject(parent), m_env(std::move(env)), m_toggle(std::move(toggle)),
      m_rows(new ConversationRowsModel(this))
{
    if (m_env.port)
        connect(m_env.port, &MessengerStatePort::stateChanged, this, [this] { refresh(); });
    connect(&m_env.languages(), &Localization::languageChanged, this, [this] {
        // The conversations are still the same shared list, so without this reset the refresh
        // would return early and keep the old language.
        m_computed = false;
        refresh();
    });
    refresh();
}

void ArchivedChatsViewModel::refresh()
{
    static const MessengerState none;
    const MessengerState &s = m_env.port ? m_env.port->state() : none;
    // Other state changes, such as loading or connection, end here without a rebuild or a signal.
    if (m_computed && s.conversations.isSharedWith(m_source))
        return;
    m_computed = true;
    m_source = s.conversations;
    std::vector<const ConversationEntity *> archived;
    for (const ConversationEntity &c : s.conversations) {
        if (c.archivedAt)
            archived.push_back(&c);
    }
    // Pins are not shown on this page, and without previous rows each rebuild makes all tiles
    // anew, which also covers a language switch.
    m_rows->apply(rowsOf(archived, s.currentUserId, m_env.texts(), apiBaseOf(m_env), false, nullptr));
    emit changed();
}

QString ArchivedChatsViewModel::title() const
{
    return m_env.texts().messengerArchiveTitle(m_rows->rowCount());
}

void ArchivedChatsViewModel::unarchive(const QString &conversationId)
{
    // The row is not removed here; it leaves when the port reports a list in which the
    // conversation is no longer archived.
    if (m_toggle)
        m_toggle(conversationId);
}

void ArchivedChatsViewModel::openConversation(const QString &conversationId)
{
    if (const ConversationRow *row = m_rows->rowFor(conversationId))
        openConversationFrom(m_env, *row);
}

} // namespace orvel
