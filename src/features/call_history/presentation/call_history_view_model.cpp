/*
 * Feeds the calls page: the history list, the personal room and the actions on both. Construction
 * shows cached data first, then requests fresh data and adds the local peer-to-peer calls. Server
 * entries and mesh records are kept apart, and a change in either rebuilds the merged list, which
 * fills the list model and emits historyChanged. Network actions are coroutines that hold a
 * QPointer to the view model and copy what they need before waiting, since the page can close in
 * between. Failed refreshes keep what is already shown, while failed user actions mostly end in a
 * notice.
 */
#include "call_history_view_model.h"

#include "core/api/api_exception.h"
#include "core/api/dio_client.h"
#include "core/router/location.h"
#include "core/url_scheme/share_service.h"
#include "core/utils/clock.h"
#include "core/utils/run_detached.h"
#include "core/utils/url_path.h"
#include "features/call_history/data/call_history_cache_service.h"
#include "features/call_history/domain/call_formatters.h"
#include "features/mesh/data/mesh_services.h"
#include "l10n/localization.h"

#include <QLoggingCategory>
#include <QUrl>

Q_LOGGING_CATEGORY(lcCallHistory, "orvel.callhistory")

namespace orvel {

namespace {

// The printed form of a failure: "ApiException(status): message" for the service's.
QString errorText(const std::exception &error)
{
    // A service failure prints through its own toString, which adds the status; other exceptions
    // have only what().
    if (const auto *api = dynamic_cast<const ApiException *>(&error))
        return api->toString();
    return QString::fromUtf8(error.what());
}

bool isWebAddress(const QString &address)
{
    const QUrl url(address);
    return url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https") &&
           !url.host().isEmpty();
}

// Entries without an id of their own still need one distinct key per row.
QList<CallEntry> withRowKeys(QList<CallEntry> entries)
{
    for (qsizetype i = 0; i < entries.size(); ++i)
        if (entries[i].id.isEmpty())
            entries[i].id = QStringLiteral("row-%1").arg(i);
    return entries;
}

} // namespace

QHash<int, QByteArray> CallHistoryListModel::roleNames() const
{
    return {{IdRole, "entryId"},
            {TitleRole, "title"},
            {DateLineRole, "dateLine"},
            {DurationRole, "duration"},
            {MissedRole, "missed"},
            {ShowMissedLabelRole, "showMissedLabel"},
            {MeshRole, "mesh"},
            {AvatarUrlRole, "avatarUrl"},
            {InitialRole, "initial"},
            {WithAiRole, "withAi"},
            {AiTwinSummaryRole, "aiTwinSummary"},
            {HasRecordingRole, "hasRecording"},
            {HasSummaryRole, "hasSummary"},
            {RingKeyRole, "ringKey"}};
}

// Replaces all rows. Pointers handed out by entryAt must not be used afterwards.
void CallHistoryListModel::setEntries(const QList<CallEntry> &entries)
{
    const QList<CallEntry> keyed = withRowKeys(entries);
    setRecords(std::vector<CallEntry>(keyed.begin(), keyed.end()));
}

// Returns null for a row out of range. The pointer leads into the model's own records, so copy the
// entry before any wait.
const CallEntry *CallHistoryListModel::entryAt(int row) const
{
    if (row < 0 || row >= rowCount())
        return nullptr;
    return &records()[size_t(row)];
}

QVariant CallHistoryListModel::roleData(const CallEntry &e, int role) const
{
    switch (role) {
    case IdRole:
        return e.id;
    case TitleRole:
        return e.title;
    case DateLineRole:
        // Computed at each read against the current time, so the same entry can move from today to
        // yesterday without its data changing.
        return callDateLine(e.startedAt, m_now());
    case DurationRole:
        // An absent or zero duration gives an empty text instead of "0с".
        return e.durationSec && *e.durationSec > 0 ? formatCallDuration(*e.durationSec)
                                                   : QString();
    case MissedRole:
        return e.isMissed;
    case ShowMissedLabelRole:
        // An entry with an AI twin summary is still reported as missed by MissedRole but does not
        // ask for the label.
        return e.isMissed && !e.hasAiTwinSummary();
    case MeshRole:
        return e.isMesh;
    case AvatarUrlRole:
        // An address that is not http or https with a host is withheld, so the row gets no avatar
        // address.
        return e.avatarUrl && isWebAddress(*e.avatarUrl) ? *e.avatarUrl : QString();
    case InitialRole:
        return e.title.isEmpty() ? QStringLiteral("?") : e.title.left(1).toUpper();
    case WithAiRole:
        return e.withAi;
    case AiTwinSummaryRole:
        return e.hasAiTwinSummary() ? *e.aiTwinSummary : QString();
    case HasRecordingRole:
        return e.hasRecording;
    case HasSummaryRole:
        return e.hasSummary;
    case RingKeyRole:
        return e.title;
    }
    return {};
}

// The cache is read before the requests start, so a quick failure already finds the cached list
// and leaves it in place. The list's clock function captures the clock pointer, not this object.
CallHistoryViewModel::CallHistoryViewModel(Deps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)),
      m_list([clock = m_deps.clock] {
          return clock ? clock->nowLocal() : Clock::instance().nowLocal();
      })
{
    m_banner = new ActiveGroupCallBannerModel(m_deps.banner, this);
    // The date line is the only role whose text depends on the language, so the other roles need
    // no refresh.
    connect(&Localization::instance(), &Localization::languageChanged, this,
            [this] { m_list.refreshRoles({CallHistoryListModel::DateLineRole}); });
    hydrateFromCache();
    refreshHistory();
    refreshPersonalRoom();
    if (m_deps.mesh) {
        // The store's watch: its change signal, then the current list right after connecting.
        connect(m_deps.mesh, &MeshCallHistoryRepository::changed, this,
                [this](const QList<MeshCallHistoryEntry> &) { setMesh(m_deps.mesh->entries()); });
        setMesh(m_deps.mesh->entries());
    }
}

CallHistoryViewModel::~CallHistoryViewModel() = default;

// No value means the JSON is not an object. A code or link that is absent becomes an empty string,
// so a room can exist with an empty link.
std::optional<CallHistoryViewModel::Room> CallHistoryViewModel::roomFrom(const Json &json)
{
    if (!json.is_object())
        return std::nullopt;
    return Room{stringAt(json, "code").value_or(QString()),
                stringAt(json, "link").value_or(QString())};
}

// Fills the page from the cache without waiting. It emits no roomChanged for the room, as it runs
// in the constructor before anything can be connected.
void CallHistoryViewModel::hydrateFromCache()
{
    if (!m_deps.cache)
        return;
    const QDateTime now = m_deps.clock ? m_deps.clock->nowLocal() : Clock::instance().nowLocal();
    const MeshPeerLookup peers = m_deps.peers;
    const CallEntry::KnownName knownName = [peers](const QString &id) { return peers.nameOf(id); };
    if (const auto cached = m_deps.cache->getHistory()) {
        int skipped = 0;
        for (const Json &raw : *cached) {
            // A bad cached entry is skipped on its own and counted for one log line; in
            // loadHistory a single bad entry rejects the whole page.
            try {
                m_serverEntries << CallEntry::fromJson(raw, now, knownName);
            } catch (const JsonFormatError &) {
                ++skipped;
            }
        }
        if (skipped > 0)
            qCWarning(lcCallHistory).noquote()
                << "[CallHistory] skipped" << skipped << "unreadable cached entries";
        recomputeMerged();
    }
    // A cached room whose code or link is not text counts as absent.
    if (const auto room = m_deps.cache->getPersonalRoom()) {
        const bool textual = [&] {
            for (const char *key : {"code", "link"}) {
                const auto it = room->find(key);
                // Absent and null pass here and later become empty strings; a number, for example,
                // makes the room count as not cached.
                if (it != room->end() && !it->is_null() && !it->is_string())
                    return false;
            }
            return true;
        }();
        if (textual) {
            m_room = roomFrom(*room);
            m_roomLoaded = true;
        }
    }
}

// Replaces the earlier mesh records completely and leaves out malformed ones.
void CallHistoryViewModel::setMesh(const QList<Json> &records)
{
    m_meshEntries.clear();
    for (const Json &raw : records)
        if (const auto record = MeshCallRecord::fromJson(raw))
            m_meshEntries << *record;
    recomputeMerged();
}

// The one place that builds the merged list, so it must run after each change to m_serverEntries
// or m_meshEntries. From the first run on m_merged has a value, even for an empty list, and
// loadHistory tests exactly that after a failure.
void CallHistoryViewModel::recomputeMerged()
{
    m_merged = mergeEntries(m_serverEntries, m_meshEntries, m_deps.peers);
    m_list.setEntries(*m_merged);
    emit historyChanged();
}

void CallHistoryViewModel::refreshHistory()
{
    runDetached(loadHistory(), QStringLiteral("CallHistory.history"));
}

void CallHistoryViewModel::refreshPersonalRoom()
{
    runDetached(loadPersonalRoom(), QStringLiteral("CallHistory.room"));
}

// Fetches the first page of at most 50 entries, checks all of it, caches it and then swaps it in.
// Errors are caught here, so a caller that awaits it sees no std::exception from the request.
QCoro::Task<> CallHistoryViewModel::loadHistory()
{
    QPointer<CallHistoryViewModel> self(this);
    CallHistoryCacheService *cache = m_deps.cache;
    const QDateTime now = m_deps.clock ? m_deps.clock->nowLocal() : Clock::instance().nowLocal();
    // Entries are parsed after the wait and before self is tested, so that stretch may use only
    // these local copies and no member.
    const MeshPeerLookup peers = m_deps.peers;
    const CallEntry::KnownName knownName = [peers](const QString &id) { return peers.nameOf(id); };
    QList<CallEntry> entries;
    try {
        if (!m_deps.dio)
            throw std::runtime_error("no HTTP client");
        QueryParams query{{QStringLiteral("page"), QStringLiteral("0")},
                          {QStringLiteral("limit"), QStringLiteral("50")}};
        const Json body = co_await m_deps.dio->get(QStringLiteral("/voice/call-history"), query);
        // A null body counts as an empty history; any other body that is not a list is an error.
        if (!body.is_null() && !body.is_array())
            throw JsonFormatError("call history: not a list");
        QList<Json> raw;
        for (const Json &element : body.is_null() ? Json::array() : body) {
            if (!element.is_object())
                throw JsonFormatError("call history: element not an object");
            raw << element;
        }
        // Every entry is read before the page is cached, so an unreadable page never
        // replaces the last good one.
        for (const Json &element : raw)
            entries << CallEntry::fromJson(element, now, knownName);
        if (cache)
            co_await cache->saveHistory(raw);
    } catch (const std::exception &) {
        if (!self)
            co_return;
        // With a list already on the page, a failed refresh changes nothing. The failure state
        // appears only when there is nothing to show.
        if (!m_merged) {
            m_loadFailed = true;
            emit historyChanged();
        }
        co_return;
    }
    if (!self)
        co_return;
    m_serverEntries = entries;
    // Cleared before recomputeMerged, whose historyChanged makes listeners read both values.
    m_loadFailed = false;
    recomputeMerged();
}

// Follows the pattern of loadHistory for the personal room: fetch, check, cache, publish.
QCoro::Task<> CallHistoryViewModel::loadPersonalRoom()
{
    QPointer<CallHistoryViewModel> self(this);
    CallHistoryCacheService *cache = m_deps.cache;
    Json body;
    try {
        if (!m_deps.dio)
            throw std::runtime_error("no HTTP client");
        body = co_await m_deps.dio->get(QStringLiteral("/voice/rooms/my"));
        if (!body.is_object())
            throw JsonFormatError("personal room: not an object");
        // Checked before saving, so a room with a code or link of the wrong kind never reaches the
        // cache from here.
        for (const char *key : {"code", "link"}) {
            const auto it = body.find(key);
            if (it != body.end() && !it->is_null() && !it->is_string())
                throw JsonFormatError(std::string("personal room.") + key + ": not a text");
        }
        if (cache)
            co_await cache->savePersonalRoom(body);
    } catch (const std::exception &) {
        if (!self)
            co_return;
        // Without a room, loading still counts as finished, so the page can stop waiting; a cached
        // room stays as it is.
        if (!m_room) {
            m_roomLoaded = true;
            emit roomChanged();
        }
        co_return;
    }
    if (!self)
        co_return;
    m_room = roomFrom(body);
    m_roomLoaded = true;
    emit roomChanged();
}

void CallHistoryViewModel::pullToRefresh()
{
    runDetached(pull(), QStringLiteral("CallHistory.pull"));
}

// Both requests start before the first wait and so run side by side. Each handles its own failure,
// which means refreshed is emitted after a failed refresh too and a pull indicator can end.
QCoro::Task<> CallHistoryViewModel::pull()
{
    QPointer<CallHistoryViewModel> self(this);
    auto history = loadHistory();
    auto room = loadPersonalRoom();
    co_await std::move(history);
    co_await std::move(room);
    if (self)
        emit refreshed();
}

void CallHistoryViewModel::copyRoomLink()
{
    if (!m_room || !m_deps.copyText)
        return;
    m_deps.copyText(m_room->link);
    emit notice(Localization::instance().current().callHistoryLinkCopied(), false);
}

void CallHistoryViewModel::enterRoom()
{
    if (!m_room || !m_deps.push)
        return;
    // The room code travels as a query value, not as part of the path.
    m_deps.push(buildLocation(QStringLiteral("/dashboard/voice"),
                              {{QStringLiteral("publicCode"), m_room->code}}));
}

void CallHistoryViewModel::shareRoomLink(QQuickItem *anchor)
{
    if (!m_room)
        return;
    // The text and origin are parameters and live in the coroutine frame. The origin is worked out
    // from the anchor before the wait, since the anchor item may be gone later.
    auto run = [](QPointer<CallHistoryViewModel> self, QString text,
                  ShareOrigin origin) -> QCoro::Task<> {
        try {
            co_await ShareFacility::instance().shareText(text, std::nullopt, origin);
        } catch (const std::exception &error) {
            qCWarning(lcCallHistory).noquote()
                << "[ShareBtn personal] error=" + QString::fromUtf8(error.what());
            if (self)
                emit self->notice(Localization::instance().current().shareFailed(), true);
        }
    };
    runDetached(run(QPointer<CallHistoryViewModel>(this), m_room->link,
                    shareOriginFromContext(anchor)),
                QStringLiteral("CallHistory.shareRoom"));
}

void CallHistoryViewModel::callBack(int row)
{
    if (const CallEntry *entry = m_list.entryAt(row))
        runDetached(callBackEntry(*entry), QStringLiteral("CallHistory.callBack"));
}

// Calls the other side of an entry again in three steps: find the conversation, create a voice
// room, then send the invite and open the call page. m_callingBack covers the whole run, so a
// second tap meanwhile does nothing.
QCoro::Task<> CallHistoryViewModel::callBackEntry(CallEntry entry)
{
    if (m_callingBack)
        co_return;
    const AppLocalizations &texts = Localization::instance().current();
    const int lines = m_deps.lineCount ? m_deps.lineCount() : 0;
    // Refused only when a call is running and canAddLine says no; without a canAddLine function
    // the call goes ahead.
    if (lines > 0 && m_deps.canAddLine && !m_deps.canAddLine()) {
        emit notice(texts.callHistoryAlreadyInCall(), true);
        co_return;
    }
    QPointer<CallHistoryViewModel> self(this);
    // What is used after a wait, taken now: the page may be gone by then.
    DioClient *dio = m_deps.dio;
    const auto sendInvite = m_deps.sendInvite;
    const auto push = m_deps.push;
    QString conversationId = entry.conversationId.value_or(QString());
    // Only a call to a person without a known conversation needs this lookup. AI calls skip it and
    // may go on with no conversation at all.
    if (!entry.withAi && conversationId.isEmpty()) {
        const QString userId = entry.userId.value_or(QString());
        // Returns before m_callingBack is set, so there is no flag to reset on this path.
        if (userId.isEmpty()) {
            emit notice(texts.callHistoryCouldNotDeterminePeer(), true);
            co_return;
        }
        m_callingBack = true;
        emit callingBackChanged();
        try {
            if (!m_deps.directConversation)
                throw std::runtime_error("no messenger");
            conversationId = co_await m_deps.directConversation(userId);
        } catch (const std::exception &error) {
            // This path leaves the method early and must therefore clear the flag itself.
            if (self) {
                m_callingBack = false;
                emit callingBackChanged();
                emit notice(Localization::instance().current().errorWithMessage(
                                errorText(error)),
                            true);
            }
            co_return;
        }
        // If the page closed during the lookup, no room is created.
        if (!self)
            co_return;
    } else {
        m_callingBack = true;
        emit callingBackChanged();
    }
    try {
        if (!dio)
            throw std::runtime_error("no HTTP client");
        Json body{{"withAi", entry.withAi}};
        // The key is left out when there is no conversation; an AI call may then send just
        // "withAi".
        if (!conversationId.isEmpty())
            body["conversationId"] = toStd(conversationId);
        const Json answer = co_await dio->post(QStringLiteral("/voice/rooms"), body);
        const std::optional<QString> roomName = stringAt(answer, "roomName");
        if (!roomName)
            throw JsonFormatError("rooms: roomName is not a text");
        // Uses only local copies, so the invite goes out even if the page closed while the room
        // was being made. Opening the call page below does require the page.
        if (!conversationId.isEmpty() && sendInvite)
            sendInvite(conversationId, *roomName);
        if (self && push) {
            // Every value stays one query value, whatever it holds.
            QList<std::pair<QString, QString>> query{{QStringLiteral("room"), *roomName}};
            if (!conversationId.isEmpty())
                query.append({QStringLiteral("convId"), conversationId});
            if (!entry.title.isEmpty())
                query.append({QStringLiteral("callee"), entry.title});
            if (entry.avatarUrl && !entry.avatarUrl->isEmpty())
                query.append({QStringLiteral("calleeAvatar"), *entry.avatarUrl});
            if (entry.userId && !entry.userId->isEmpty())
                query.append({QStringLiteral("calleeId"), *entry.userId});
            push(buildLocation(QStringLiteral("/dashboard/voice"), query));
        }
    } catch (const std::exception &error) {
        if (self)
            emit notice(Localization::instance().current().errorWithMessage(errorText(error)),
                        true);
    }
    // Tested again because push may have led to the page being destroyed.
    if (self) {
        m_callingBack = false;
        emit callingBackChanged();
    }
}

// Decides by kind of entry. An AI twin summary comes first, whatever the source; then a server
// call opens its detail page, and a mesh call opens the chat with its peer.
void CallHistoryViewModel::openEntry(int row)
{
    const CallEntry *entry = m_list.entryAt(row);
    if (!entry)
        return;
    if (entry->hasAiTwinSummary()) {
        emit aiTwinRequested(row);
        return;
    }
    if (!entry->isMesh) {
        // Keys made by withRowKeys mean nothing to the service, so such a row has no detail page
        // to open.
        if (m_deps.openDetail && isSafePathSegment(entry->id) && !entry->id.startsWith(u"row-"))
            m_deps.openDetail(entry->id);
        return;
    }
    if (entry->userId && m_deps.peers.directWith) {
        if (const auto direct = m_deps.peers.directWith(*entry->userId)) {
            if (m_deps.push && isSafePathSegment(direct->conversationId))
                m_deps.push(QStringLiteral("/dashboard/messenger/") +
                            pathSegment(direct->conversationId));
            // Returns here even if the conversation id was rejected; the notice below is for peers
            // without a user id or a direct chat.
            return;
        }
    }
    emit notice(Localization::instance().current().meshHistoryNoChatAvailable(), false);
}

void CallHistoryViewModel::openContacts()
{
    if (m_deps.push)
        m_deps.push(QStringLiteral("/dashboard/contacts"));
}

// Asks for a password in one of two ways: through the injected prompt, or by emitting
// passwordRequested, after which the page answers by calling createTemporaryRoom.
void CallHistoryViewModel::createMeeting()
{
    if (m_creatingRoom)
        return;
    if (!m_deps.promptRoomPassword) {
        emit passwordRequested();
        return;
    }
    auto run = [](QPointer<CallHistoryViewModel> self,
                  std::function<QCoro::Task<std::optional<QString>>()> prompt) -> QCoro::Task<> {
        const std::optional<QString> typed = co_await prompt();
        // No value means the prompt was cancelled and nothing is created. An empty text is a valid
        // answer and means a room without a password.
        if (self && typed)
            co_await self->createTemporaryRoomTask(typed);
    };
    runDetached(run(QPointer<CallHistoryViewModel>(this), m_deps.promptRoomPassword),
                QStringLiteral("CallHistory.temporaryRoom"));
}

void CallHistoryViewModel::createTemporaryRoom(const QString &typed)
{
    runDetached(createTemporaryRoomTask(typed), QStringLiteral("CallHistory.temporaryRoom"));
}

// Creates the room and reports code, link and password through temporaryRoomCreated. The flag is
// tested again here because another creation may have started while the prompt was open.
QCoro::Task<> CallHistoryViewModel::createTemporaryRoomTask(std::optional<QString> typed)
{
    if (m_creatingRoom || !typed)
        co_return;
    QPointer<CallHistoryViewModel> self(this);
    const QString password = typed->trimmed();
    m_creatingRoom = true;
    emit creatingRoomChanged();
    try {
        if (!m_deps.dio)
            throw std::runtime_error("no HTTP client");
        // The text is already trimmed, so an input of two blanks sends a null body, while " abc "
        // sends "abc" as the password.
        const Json body = password.isEmpty() ? Json(nullptr) : Json{{"password", toStd(password)}};
        const Json answer = co_await m_deps.dio->post(QStringLiteral("/voice/rooms/temporary"), body);
        const auto code = stringAt(answer, "code");
        const auto link = stringAt(answer, "link");
        if (!code || !link)
            throw JsonFormatError("temporary room: code and link must be texts");
        // Passes on the trimmed password, the same text the service received.
        if (self)
            emit temporaryRoomCreated(*code, *link, password);
    } catch (const std::exception &error) {
        if (self)
            emit notice(Localization::instance().current().errorWithMessage(errorText(error)), true);
    }
    // Reached after success and failure alike, so creation is possible again in both cases.
    if (self) {
        m_creatingRoom = false;
        emit creatingRoomChanged();
    }
}

void CallHistoryViewModel::copyLink(const QString &link)
{
    if (m_deps.copyText)
        m_deps.copyText(link);
    emit notice(Localization::instance().current().callHistoryLinkCopied(), false);
}

void CallHistoryViewModel::enterTemporaryRoom(const QString &code)
{
    if (m_deps.push)
        m_deps.push(buildLocation(QStringLiteral("/dashboard/voice"),
                                  {{QStringLiteral("publicCode"), code}}));
}

// Shares a given link after a short pause. A failure is only logged here, whereas shareRoomLink
// also shows a notice.
void CallHistoryViewModel::shareLink(const QString &link, QQuickItem *anchor)
{
    auto run = [](CallHistoryViewModel *self, Clock *clock, QString text,
                  ShareOrigin origin) -> QCoro::Task<> {
        co_await clock->sleep(250, self);
        try {
            co_await ShareFacility::instance().shareText(text, std::nullopt, origin);
        } catch (const std::exception &error) {
            qCWarning(lcCallHistory).noquote() << "[ShareBtn] error=" + QString::fromUtf8(error.what());
        }
    };
    Clock *clock = m_deps.clock ? m_deps.clock : &Clock::instance();
    // The origin is read from the anchor now, before the pause, when the item still exists.
    runDetached(run(this, clock, link, shareOriginFromContext(anchor)),
                QStringLiteral("CallHistory.share"));
}

void CallHistoryViewModel::openMeetingSummaries()
{
    if (m_deps.openSummaries)
        m_deps.openSummaries();
}

void CallHistoryViewModel::openMeetingRecordings()
{
    if (m_deps.openRecordings)
        m_deps.openRecordings();
}

// Collects what the AI twin view needs for one row. An unknown row gives an empty map, and an
// entry without a transcript gives an empty list of turns.
QVariantMap CallHistoryViewModel::aiTwin(int row) const
{
    const CallEntry *entry = m_list.entryAt(row);
    if (!entry)
        return {};
    QVariantList turns;
    for (const Json &turn : entry->aiTwinTranscript.value_or(QList<Json>())) {
        const QString text = stringAt(turn, "text").value_or(QString());
        // Turns without text are dropped, so the view gets no empty bubbles.
        if (text.isEmpty())
            continue;
        // Any role other than "assistant", including a missing one, counts as the caller and is
        // labelled with the entry's title.
        const bool assistant = stringAt(turn, "role") == u"assistant";
        turns << QVariantMap{{QStringLiteral("assistant"), assistant},
                             {QStringLiteral("label"),
                              assistant ? Localization::instance().current().aiTwinLabel()
                                        : entry->title},
                             {QStringLiteral("text"), text}};
    }
    const QDateTime now = m_deps.clock ? m_deps.clock->nowLocal() : Clock::instance().nowLocal();
    return {{QStringLiteral("title"),
             Localization::instance().current().callHistoryFromCaller(entry->title)},
            {QStringLiteral("dateLine"), callDateLine(entry->startedAt, now)},
            {QStringLiteral("summary"), entry->aiTwinSummary.value_or(QString())},
            {QStringLiteral("turns"), turns}};
}

} // namespace orvel
