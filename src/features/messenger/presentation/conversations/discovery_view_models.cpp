/*
 * Turns the shared messenger state into rows and flags for the new-chat, contact request, user
 * search, group creation and add-members pages, and turns their taps into events or navigation. A
 * page sends a MessengerEvent through `env.port`; the port emits stateChanged, and getters such as
 * hits() rebuild their lists from the port's state. Results, errors and the new conversation id
 * are shared by every page on that port, so models that react to them once remember the last value
 * seen and act only on a change. Channel creation differs: it posts through `env.postJson` and
 * sends only the reload as an event.
 */
#include "discovery_view_models.h"

#include "core/utils/outside_text.h"
#include "core/utils/run_detached.h"
#include "core/utils/url_path.h"
#include "features/messenger/presentation/conversations/contact_request_rules.h"
#include "features/messenger/presentation/conversations/conversation_tile_info.h"
#include "l10n/app_localizations.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QSet>
#include <algorithm>

namespace orvel {

Q_LOGGING_CATEGORY(lcDiscovery, "orvel.conversations.discovery")

namespace {

// A function-local static, so the reference that stateOf() hands out stays valid after the call.
const MessengerState &emptyState()
{
    static const MessengerState none;
    return none;
}

// Gives a reference into the port's own state, read afresh by each caller. Without a port the
// callers see a default-constructed state instead and need no null checks.
const MessengerState &stateOf(const ConversationsEnvironment &env)
{
    return env.port ? env.port->state() : emptyState();
}

QString discoveryApiBaseOf(const ConversationsEnvironment &env)
{
    return env.apiBase ? env.apiBase() : QString();
}

// Cooldowns are judged by the same clock that drives the timers when one is set; the system's UTC
// time is only the fallback.
QDateTime nowOf(const ConversationsEnvironment &env)
{
    return env.clock ? env.clock->nowUtc() : QDateTime::currentDateTimeUtc();
}

// Without a port the event is dropped, so callers send without checking.
void send(const ConversationsEnvironment &env, MessengerEvent event)
{
    if (env.port)
        env.port->add(std::move(event));
}

// A text field of a request record; none when absent or not a text.
QString textAt(const Json &record, const char *key)
{
    // The type is checked first because the lists hold raw JSON, where an element need not be an
    // object.
    return record.is_object() ? stringAt(record, key).value_or(QString()) : QString();
}

// The row of a person in the group pages: full name, else nickname, else "".
QVariantMap participantRow(const UserSearchEntity &hit, const QString &apiBase, bool selected)
{
    // The nickname stands in for a missing name in the title only, without its "@"; the letter is
    // still taken from the full name. With no name and the nickname "ann", the title is "ann" and
    // the subtitle "@ann".
    const QString full = personFullName(hit);
    return {{QStringLiteral("id"), hit.id},
            {QStringLiteral("title"), full.isEmpty() ? hit.username.value_or(QString()) : full},
            {QStringLiteral("subtitle"),
             hit.username ? QLatin1Char('@') + *hit.username : QString()},
            {QStringLiteral("avatarUrl"), loadableImageUrl(hit.avatarUrl.value_or(QString()), apiBase)},
            {QStringLiteral("letter"), avatarLetterOf(full)},
            {QStringLiteral("selected"), selected}};
}

// The conversation the holder reports, when it changed to a value since `last`.
std::optional<QString> newlyReported(const std::optional<QString> &now,
                                     std::optional<QString> &last)
{
    // The comparison must come before `last` is overwritten. A change to none is stored too,
    // though nothing is returned for it: with "c1", none, "c1" in turn, the second "c1" counts as
    // new again.
    const bool changed = now != last;
    last = now;
    return changed && now ? now : std::nullopt;
}

// The error text, when it changed to a new non-empty one since `last`.
std::optional<QString> newError(const std::optional<QString> &now, std::optional<QString> &last)
{
    // The same text held over several state changes is reported once; it counts as new again only
    // after the error was cleared or replaced in between.
    const bool fresh = now && !now->isEmpty() && now != last;
    last = now;
    return fresh ? now : std::nullopt;
}

} // namespace

std::optional<QString> userProfileLocation(const QString &userId)
{
    // Callers navigate only when they get a value, so an id that fails this check leads to no
    // navigation at all.
    if (!isSafePathSegment(userId))
        return std::nullopt;
    return QStringLiteral("/dashboard/user/") + pathSegment(userId);
}

// ---- New-chat sheet -------------------------------------------------------------------------

NewChatSheetModel::NewChatSheetModel(const ConversationsEnvironment &env, QObject *parent)
    : QObject(parent), m_env(env)
{
    const QString apiBase = discoveryApiBaseOf(m_env);
    const QString fallback = m_env.texts().messengerUserDefault();
    for (const ConversationEntity &c : stateOf(m_env).conversations) {
        // Only the type is tested, so groups and channels drop out while archived direct
        // conversations stay in.
        if (c.type != u"DIRECT")
            continue;
        const QString name = shownName(c.otherUserName.value_or(QString()));
        // The id is the conversation's, not the person's, because openContact() builds a chat room
        // path from it. The letter comes from the real name even where the title shows the
        // fallback.
        m_contacts << QVariantMap{
            {QStringLiteral("id"), c.id},
            {QStringLiteral("name"), name.isEmpty() ? fallback : name},
            {QStringLiteral("avatarUrl"),
             loadableImageUrl(c.otherUserAvatar.value_or(QString()), apiBase)},
            {QStringLiteral("letter"), avatarLetterOf(name)}};
    }
}

void NewChatSheetModel::openUserSearch()
{
    if (m_env.push)
        m_env.push(QStringLiteral("/dashboard/messenger/search"));
}

void NewChatSheetModel::openCreateGroup()
{
    if (m_env.push)
        m_env.push(QStringLiteral("/dashboard/messenger/create-group"));
}

void NewChatSheetModel::openChannelDirectory()
{
    if (m_env.push)
        m_env.push(QStringLiteral("/dashboard/messenger/channels"));
}

// Expects an id from `m_contacts`. One that gives no chat room location is ignored.
void NewChatSheetModel::openContact(const QString &conversationId)
{
    if (const std::optional<QString> location = chatRoomLocation(conversationId);
        location && m_env.push)
        m_env.push(*location);
}

NewChannelCreator::NewChannelCreator(const ConversationsEnvironment &env, QObject *parent)
    : QObject(parent), m_env(env)
{
}

bool NewChannelCreator::create(const QString &name, const QString &description)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return false;
    // True tells the dialog only that the request has started. Its outcome comes later, as a
    // reloaded list or as failed().
    runDetached(run(trimmed, description.trimmed()), QStringLiteral("[conversations] channel"));
    return true;
}

QCoro::Task<> NewChannelCreator::run(QString name, QString description)
{
    // The creator can be destroyed while the request is under way. So the environment and the
    // failure text are copied into the coroutine before the wait, and the object itself is touched
    // afterwards only through this guarded pointer.
    QPointer<NewChannelCreator> self(this);
    const ConversationsEnvironment env = m_env;
    const QString failure = env.texts().messengerChannelCreateError();
    if (!env.postJson)
        co_return;
    bool ok = true;
    try {
        const Json body = {{"name", toStd(name)}, {"description", toStd(description)}};
        co_await env.postJson(QStringLiteral("/messenger/channels"), body);
    } catch (const std::exception &e) {
        qCWarning(lcDiscovery).noquote() << "[conversations] channel creation failed:" << e.what();
        ok = false;
    }
    if (ok) {
        // Goes through the copied environment, so the list reloads even when the creator is gone
        // by now.
        send(env, LoadConversations{});
        co_return;
    }
    if (self)
        emit self->failed(failure);
}

// ---- Contact requests -----------------------------------------------------------------------

ContactRequestsViewModel::ContactRequestsViewModel(ConversationsEnvironment env, int initialTab,
                                                   QObject *parent)
    : QObject(parent), m_env(std::move(env)), m_tab(initialTab == 1 ? 1 : 0)
{
    // The values already held are taken as seen before the signal is connected. Otherwise a
    // request or an error left by another page would pop up here as news at the first state
    // change.
    m_lastSent = state().contactRequestSent;
    m_lastError = state().error;
    if (m_env.port)
        connect(m_env.port, &MessengerStatePort::stateChanged, this,
                &ContactRequestsViewModel::onState);
    if (m_env.clock) {
        // The busy flag is timed, not tied to the answer: it drops `kBusyMs` (500 ms) after a
        // search whether or not results have come.
        m_busy = std::make_unique<ClockTimer>(*m_env.clock);
        m_busy->setSingleShot(true);
        connect(m_busy.get(), &ClockTimer::timeout, this, [this] {
            m_searching = false;
            emit searchingChanged();
        });
        // Cooldown texts depend on the time as well as on the state, so the getters must be read
        // again even when no state change arrives. This happens every 30 seconds.
        m_tick = std::make_unique<ClockTimer>(*m_env.clock);
        connect(m_tick.get(), &ClockTimer::timeout, this, &ContactRequestsViewModel::changed);
        m_tick->start(30'000);
    }
}

ContactRequestsViewModel::~ContactRequestsViewModel() = default;

const MessengerState &ContactRequestsViewModel::state() const
{
    return stateOf(m_env);
}

void ContactRequestsViewModel::setTab(int tab)
{
    // Tabs are 0 to 2 and other values are ignored. Setting the current tab again emits nothing,
    // which keeps a two-way binding from looping.
    if (tab < 0 || tab > 2 || tab == m_tab)
        return;
    m_tab = tab;
    emit tabChanged();
}

void ContactRequestsViewModel::setSearchText(const QString &text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    emit searchTextChanged();
    // searchBody() depends on the text's length, so its readers must be told as well as those of
    // the text.
    emit changed();
}

void ContactRequestsViewModel::start()
{
    send(m_env, LoadContactRequests{});
    send(m_env, LoadSentContactRequests{});
}

void ContactRequestsViewModel::search()
{
    // White space goes first, then one leading "@": " @ann " searches for "ann". The field itself
    // keeps what was typed.
    QString text = m_searchText.trimmed();
    if (text.isEmpty())
        return;
    if (text.startsWith(QLatin1Char('@')))
        text.remove(0, 1);
    m_searching = true;
    emit searchingChanged();
    send(m_env, SearchUsers{text});
    if (m_busy)
        m_busy->start(kBusyMs);
}

void ContactRequestsViewModel::sendRequest(const QString &userId)
{
    send(m_env, SendContactRequest{userId});
}

// Rows from incoming() without an id carry an empty one, and an empty id sends nothing.
void ContactRequestsViewModel::accept(const QString &requestId)
{
    if (!requestId.isEmpty())
        send(m_env, AcceptContactRequest{requestId});
}

void ContactRequestsViewModel::reject(const QString &requestId)
{
    if (!requestId.isEmpty())
        send(m_env, RejectContactRequest{requestId});
}

void ContactRequestsViewModel::openProfile(const QString &userId)
{
    if (const std::optional<QString> location = userProfileLocation(userId);
        location && m_env.push)
        m_env.push(*location);
}

// Both remembered values are updated before anything is emitted or sent. If the port changes state
// while an event is being sent, this method runs again inside itself and must not report the same
// values twice.
void ContactRequestsViewModel::onState()
{
    const MessengerState &s = state();
    const std::optional<QString> sent = newlyReported(s.contactRequestSent, m_lastSent);
    // Only a new failure is shown: one still held from before would hide "Request sent".
    const std::optional<QString> error = newError(s.error, m_lastError);
    if (sent) {
        emit snack(m_env.texts().contactRequestSent(), false);
        // hits() finds a pending request in the sent list, so that list is reloaded for the row to
        // move from the contact line to "sent" or the cooldown.
        send(m_env, LoadSentContactRequests{});
    }
    if (error)
        emit snack(*error, true);
    emit changed();
}

ContactRequestsViewModel::SearchBody ContactRequestsViewModel::searchBody() const
{
    const MessengerState &s = state();
    // Hits are shown even during loading; the spinner appears only while there are none. With no
    // hits and nothing loading, "a" (1 character) gives the help text and "an" (2) gives "no
    // users". The untrimmed text is counted.
    if (s.searchResults.isEmpty())
        return s.isLoading ? Spinner : (m_searchText.size() < 2 ? Help : NoUsers);
    return Hits;
}

QVariantList ContactRequestsViewModel::hits() const
{
    const MessengerState &s = state();
    // One time for the whole list, so that whether a row may send and the cooldown text beside it
    // agree.
    const QDateTime now = nowOf(m_env);
    const QString apiBase = discoveryApiBaseOf(m_env);
    QVariantList out;
    for (const UserSearchEntity &hit : s.searchResults) {
        const QString name = ContactRequestRules::displayName(hit);
        const std::optional<Json> pending =
            ContactRequestRules::pendingRequest(s.sentContactRequests, hit.id);
        const bool maySend = ContactRequestRules::maySend(pending, now);
        HitSubtitle kind = Contact;
        QString subtitle = hit.username ? QLatin1Char('@') + *hit.username + QLatin1Char('\n') + hit.email
                                        : hit.email;
        // There are three cases. Without a pending request the nickname and e-mail stay; with one
        // that may be repeated the row says "sent" and can still send; otherwise it shows the time
        // left until `resendAt`.
        if (pending) {
            kind = maySend ? Sent : Cooldown;
            subtitle = maySend ? m_env.texts().contactRequestsSent()
                               : ContactRequestRules::cooldownText(
                                     ContactRequestRules::resendAt(pending), now);
        }
        out << QVariantMap{
            {QStringLiteral("id"), hit.id},
            {QStringLiteral("title"), name},
            {QStringLiteral("subtitleKind"), int(kind)},
            {QStringLiteral("subtitle"), subtitle},
            {QStringLiteral("maySend"), maySend},
            {QStringLiteral("avatarUrl"), loadableImageUrl(hit.avatarUrl.value_or(QString()), apiBase)},
            {QStringLiteral("letter"), avatarLetterOf(name)}};
    }
    return out;
}

namespace {

// A request row of either list; `prefix` is "sender" or "receiver".
QVariantMap requestRow(const Json &record, const QString &prefix, const QString &apiBase)
{
    // Joins prefix and suffix into the record's key: "sender" and "Name" read "senderName". The
    // temporary UTF-8 buffer lives until the end of the full expression, so the pointer is valid
    // during the call.
    const auto field = [&](const char *suffix) {
        return textAt(record, (prefix + QLatin1String(suffix)).toUtf8().constData());
    };
    const QString name = shownName(field("Name"));
    // Asked separately because textAt() gives "" both for an absent nickname and for an empty one.
    const bool hasUsername = record.is_object() &&
                             stringAt(record, (prefix + QLatin1String("Username")).toUtf8().constData()).has_value();
    const QString username = field("Username");
    // The name wins, then the nickname with "@", else the title is empty. The letter uses the bare
    // nickname, so "ann" without a name gives the title "@ann" but a letter taken from "ann".
    const QString title = !name.isEmpty() ? name
                          : hasUsername   ? QLatin1Char('@') + username
                                          : QString();
    return {{QStringLiteral("personId"), field("Id")},
            {QStringLiteral("title"), title},
            {QStringLiteral("username"), hasUsername ? QLatin1Char('@') + username : QString()},
            {QStringLiteral("avatarUrl"), loadableImageUrl(field("Avatar"), apiBase)},
            {QStringLiteral("letter"),
             avatarLetterOf(!name.isEmpty() ? name : username)}};
}

} // namespace

// Every record gives a row, even one that is not an object; such a row has empty texts and cannot
// be answered.
QVariantList ContactRequestsViewModel::incoming() const
{
    const QString apiBase = discoveryApiBaseOf(m_env);
    QVariantList out;
    for (const Json &record : state().contactRequests) {
        QVariantMap row = requestRow(record, QStringLiteral("sender"), apiBase);
        // A record without a text id cannot be answered: its row has no buttons.
        const QString id = textAt(record, "id");
        row.insert(QStringLiteral("id"), id);
        row.insert(QStringLiteral("answerable"), !id.isEmpty());
        out << row;
    }
    return out;
}

QVariantList ContactRequestsViewModel::sent() const
{
    const QString apiBase = discoveryApiBaseOf(m_env);
    QVariantList out;
    for (const Json &record : state().sentContactRequests) {
        QVariantMap row = requestRow(record, QStringLiteral("receiver"), apiBase);
        // A status that is absent or not a text counts as pending, for the text and the tone
        // alike.
        const QString status =
            record.is_object() ? stringAt(record, "status").value_or(QStringLiteral("PENDING"))
                               : QStringLiteral("PENDING");
        row.insert(QStringLiteral("status"), ContactRequestRules::statusText(status, m_env.texts()));
        row.insert(QStringLiteral("tone"), int(ContactRequestRules::statusTone(status)));
        out << row;
    }
    return out;
}

// ---- User search ----------------------------------------------------------------------------

UserSearchViewModel::UserSearchViewModel(ConversationsEnvironment env, QObject *parent)
    : QObject(parent), m_env(std::move(env))
{
    // Taken before the connection is made. A conversation id still held from earlier would
    // otherwise replace this page with that chat at the first state change.
    m_lastConversation = state().newConversationId;
    m_lastError = state().error;
    m_lastSent = state().contactRequestSent;
    if (m_env.port)
        connect(m_env.port, &MessengerStatePort::stateChanged, this,
                &UserSearchViewModel::onState);
    if (m_env.clock) {
        m_debounce = std::make_unique<ClockTimer>(*m_env.clock);
        m_debounce->setSingleShot(true);
        connect(m_debounce.get(), &ClockTimer::timeout, this, [this] {
            // The text is read when the timer fires, so only the latest edit is searched. There is
            // no trimming and no minimum length: emptying the field sends an empty query.
            QString query = m_text;
            if (query.startsWith(QLatin1Char('@')))
                query.remove(0, 1);
            send(m_env, SearchUsers{query});
        });
    }
}

UserSearchViewModel::~UserSearchViewModel() = default;

const MessengerState &UserSearchViewModel::state() const
{
    return stateOf(m_env);
}

void UserSearchViewModel::edit(const QString &text)
{
    m_text = text;
    emit textChanged();
    // body() depends on the text's length, so the page updates at once while the search itself
    // waits for the pause in typing.
    emit changed();
    if (m_debounce)
        m_debounce->start(kDebounceMs);
}

bool UserSearchViewModel::openIfContact(const QString &userId)
{
    // Either the stored other user or the participant list may identify the person.
    for (const ConversationEntity &c : state().conversations) {
        if (c.type != conversation_type::kDirect
            || (c.otherUserId != userId && !c.participantIds.contains(userId)))
            continue;
        // A match without a usable location does not end the loop, as a later one may still open.
        // False therefore means that no navigation took place, and the caller can go on to offer a
        // request.
        if (const std::optional<QString> location = chatRoomLocation(c.id);
            location && m_env.replace) {
            m_env.replace(*location);
            return true;
        }
    }
    return false;
}

void UserSearchViewModel::sendRequest(const QString &userId)
{
    // Set before sending, so that an answer arriving during the call already finds it. Only the
    // latest request is awaited: a second one to another person replaces the first.
    m_awaitedRequest = userId;
    send(m_env, SendContactRequest{userId});
}

void UserSearchViewModel::onState()
{
    const MessengerState &s = state();
    // All three values are recorded before the first signal or event, so a nested state change
    // does not handle them again.
    const std::optional<QString> opened = newlyReported(s.newConversationId, m_lastConversation);
    const std::optional<QString> error = newError(s.error, m_lastError);
    const std::optional<QString> sent = newlyReported(s.contactRequestSent, m_lastSent);
    emit changed();
    // The state is shared, so a request sent elsewhere can show up here too. Only the one this
    // page is waiting for is announced.
    if (sent && sent == m_awaitedRequest) {
        m_awaitedRequest.reset();
        emit snack(m_env.texts().contactRequestSent(), false);
    }
    // An error does not say which request it belongs to, so any new one ends the wait.
    if (error) {
        m_awaitedRequest.reset();
        emit snack(m_env.texts().errorWithMessage(*error), true);
    }
    if (opened) {
        m_awaitedRequest.reset();
        // Resets the holder so that the same conversation can be reported again later. `opened` is
        // a copy and outlives the reset.
        send(m_env, ClearNewConversation{});
        if (const std::optional<QString> location = chatRoomLocation(*opened);
            location && m_env.replace)
            m_env.replace(*location);
    }
}

UserSearchViewModel::Body UserSearchViewModel::body() const
{
    const MessengerState &s = state();
    // Loading hides even hits already held, unlike on the contact requests page. When idle with no
    // results, a text of 0 or 1 characters falls through to Hits, which shows an empty list.
    if (s.isLoading)
        return Spinner;
    if (s.searchResults.isEmpty() && m_text.size() >= 2)
        return NoUsers;
    return Hits;
}

QVariantList UserSearchViewModel::hits() const
{
    const QString apiBase = discoveryApiBaseOf(m_env);
    QVariantList out;
    for (const UserSearchEntity &hit : state().searchResults) {
        const QString name = ContactRequestRules::displayName(hit);
        QStringList lines;
        if (hit.username)
            lines << QLatin1Char('@') + *hit.username;
        lines << hit.email;
        out << QVariantMap{
            {QStringLiteral("id"), hit.id},
            {QStringLiteral("title"), name},
            {QStringLiteral("subtitle"), lines.join(QLatin1Char('\n'))},
            {QStringLiteral("avatarUrl"), loadableImageUrl(hit.avatarUrl.value_or(QString()), apiBase)},
            {QStringLiteral("letter"), avatarLetterOf(name)}};
    }
    return out;
}

// ---- Create group ---------------------------------------------------------------------------

CreateGroupViewModel::CreateGroupViewModel(ConversationsEnvironment env, QObject *parent)
    : QObject(parent), m_env(std::move(env))
{
    // An id already held belongs to an earlier creation and must not open a chat from this page.
    m_lastConversation = state().newConversationId;
    if (m_env.port)
        connect(m_env.port, &MessengerStatePort::stateChanged, this,
                &CreateGroupViewModel::onState);
}

const MessengerState &CreateGroupViewModel::state() const
{
    return stateOf(m_env);
}

void CreateGroupViewModel::edit(const QString &text)
{
    m_searchText = text;
    emit searchTextChanged();
    emit changed();
    // Each edit of two or more characters searches at once, with the text as typed. Shorter text
    // sends nothing, so the previous results stay.
    if (text.size() >= 2)
        send(m_env, SearchUsers{text});
}

QVariantList CreateGroupViewModel::hits() const
{
    const QString apiBase = discoveryApiBaseOf(m_env);
    QVariantList out;
    for (const UserSearchEntity &hit : state().searchResults) {
        // Results are replaced by each search, so the tick is worked out by id from the kept
        // selection.
        const bool selected = std::any_of(m_selected.begin(), m_selected.end(),
                                          [&](const UserSearchEntity &p) { return p.id == hit.id; });
        out << participantRow(hit, apiBase, selected);
    }
    return out;
}

bool CreateGroupViewModel::showsNoResults() const
{
    // Uses the same limit of two characters as edit(), so the message does not appear for text too
    // short to be searched.
    return state().searchResults.isEmpty() && m_searchText.size() >= 2;
}

QVariantList CreateGroupViewModel::chips() const
{
    QVariantList out;
    for (const UserSearchEntity &p : m_selected) {
        // The label falls back from full name to nickname to id, so a chip has a label even for a
        // person with neither name.
        QString label = personFullName(p);
        if (label.isEmpty())
            label = p.username.value_or(p.id);
        out << QVariantMap{{QStringLiteral("id"), p.id}, {QStringLiteral("label"), label}};
    }
    return out;
}

QStringList CreateGroupViewModel::selectedIds() const
{
    QStringList ids;
    for (const UserSearchEntity &p : m_selected)
        ids << p.id;
    return ids;
}

QString CreateGroupViewModel::nextLabel() const
{
    const AppLocalizations &t = m_env.texts();
    return t.onboardingNext() + QStringLiteral(" (") + t.selectedCount(m_selected.size()) +
           QLatin1Char(')');
}

void CreateGroupViewModel::setGroupName(const QString &name)
{
    // Writing the same name back is ignored, which keeps the two-way binding quiet; a real change
    // also updates `canCreate`.
    if (name == m_groupName)
        return;
    m_groupName = name;
    emit changed();
}

void CreateGroupViewModel::toggle(const QString &userId)
{
    const auto sameId = [&](const UserSearchEntity &p) { return p.id == userId; };
    // The selection is tested first, so a chip can be removed when its person is no longer among
    // the results. Adding needs a current hit, because the whole entity is kept for the label; an
    // unknown id changes nothing.
    if (std::any_of(m_selected.begin(), m_selected.end(), sameId)) {
        m_selected.removeIf(sameId);
    } else {
        const QList<UserSearchEntity> &hits = state().searchResults;
        const auto hit = std::find_if(hits.begin(), hits.end(), sameId);
        if (hit == hits.end())
            return;
        // Stores a copy, which survives the next search. Appending keeps the order of choice.
        m_selected << *hit;
    }
    emit changed();
}

void CreateGroupViewModel::goToNameStep()
{
    if (m_selected.isEmpty() || m_nameStep)
        return;
    m_nameStep = true;
    emit changed();
}

void CreateGroupViewModel::create()
{
    const QString name = m_groupName.trimmed();
    // The selection is tested here as well as the name, since `canCreate` looks at the name alone
    // and people can still be unticked in the name step.
    if (name.isEmpty() || m_selected.isEmpty())
        return;
    // One creation at a time: another press would make a second group.
    if (m_creating)
        return;
    m_creating = true;
    // The holder's busy flag is shared: when it is busy already, its creation's own "busy"
    // changes nothing, and the next idle state ends the wait.
    m_sawLoading = state().isLoading;
    // The fields of the wait are all set before the event goes out, because onState() reads them
    // and may run during the send.
    m_creatingFor = state().currentUserId;
    send(m_env, CreateGroup{name, selectedIds()});
}

void CreateGroupViewModel::onState()
{
    const MessengerState &s = state();
    // Decides when create() may be pressed again. Started while idle, an unrelated idle state
    // changes nothing; a busy one sets `m_sawLoading`, and the next idle one ends the wait. This
    // also frees the button after a creation that brought no conversation.
    if (m_creating) {
        if (s.currentUserId != m_creatingFor)
            m_creating = false; // the account's state was dropped, and the creation with it
        else if (s.isLoading)
            m_sawLoading = true;
        else if (m_sawLoading)
            m_creating = false;
    }
    const std::optional<QString> created = newlyReported(s.newConversationId, m_lastConversation);
    emit changed();
    // A new id ends the wait whatever the busy flag says. It is cleared in the holder, then the
    // chat takes this page's place.
    if (created) {
        m_creating = false;
        send(m_env, ClearNewConversation{});
        if (const std::optional<QString> location = chatRoomLocation(*created);
            location && m_env.replace)
            m_env.replace(*location);
    }
}

// ---- Add members ----------------------------------------------------------------------------

AddGroupMembersViewModel::AddGroupMembersViewModel(ConversationsEnvironment env,
                                                   QString conversationId, QObject *parent)
    : QObject(parent), m_env(std::move(env)), m_conversationId(std::move(conversationId))
{
    // Nothing here reacts to a value just once, so the port's signal is passed straight on and the
    // getters are read again.
    if (m_env.port)
        connect(m_env.port, &MessengerStatePort::stateChanged, this,
                &AddGroupMembersViewModel::changed);
}

const MessengerState &AddGroupMembersViewModel::state() const
{
    return stateOf(m_env);
}

QVariantList AddGroupMembersViewModel::candidates() const
{
    const MessengerState &s = state();
    // A group whose members are not in the state gives an empty set, so nobody is filtered out
    // yet. Once they arrive, the state change rebuilds the list without them.
    QSet<QString> members;
    for (const GroupMemberEntity &m : s.groupMembers.value(m_conversationId))
        members.insert(m.userId);
    const QString apiBase = discoveryApiBaseOf(m_env);
    QVariantList out;
    for (const UserSearchEntity &hit : s.searchResults) {
        if (!members.contains(hit.id))
            out << participantRow(hit, apiBase, m_selected.contains(hit.id));
    }
    return out;
}

void AddGroupMembersViewModel::edit(const QString &text)
{
    // The text is not kept: below two characters nothing is sent and the current candidates
    // remain.
    if (text.size() >= 2)
        send(m_env, SearchUsers{text});
}

void AddGroupMembersViewModel::toggle(const QString &userId)
{
    // removeOne() both tests and removes, so an id is appended only when it was absent and the
    // list holds no duplicates.
    if (!m_selected.removeOne(userId))
        m_selected << userId;
    emit changed();
}

void AddGroupMembersViewModel::add()
{
    if (m_selected.isEmpty())
        return;
    // Sent before the page is popped, since closing it may destroy this model and its selection.
    // The page closes without waiting for the result; with nothing selected it stays open.
    send(m_env, AddGroupMembers{m_conversationId, m_selected});
    if (m_env.pop)
        m_env.pop();
}

} // namespace orvel
