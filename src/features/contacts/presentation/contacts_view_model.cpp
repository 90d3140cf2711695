/*
 * Joins the stored contacts, the search text and the user's actions for the contacts screen. The
 * watcher delivers the full list into m_all, and show() filters it by m_query and hands the result
 * to the list model. A refresh returns nothing here and shows only through the watcher. Actions on
 * a listed contact mostly look it up in m_all by user id, and they run as detached coroutines.
 * Such a coroutine can outlive the view model, so those that touch members after a co_await check
 * a QPointer first.
 */
#include "contacts_view_model.h"

#include "contact_list_model.h"
#include "core/api/api_exception.h"
#include "core/router/location.h"
#include "core/utils/clock.h"
#include "core/utils/run_detached.h"
#include "core/utils/url_path.h"
#include "features/contacts/data/contacts_repository.h"
#include "l10n/localization.h"

#include <QPointer>

namespace orvel {

bool contactCanResend(const std::optional<IsoDateTime> &requestSentAt, const QDateTime &now)
{
    if (!requestSentAt)
        return false;
    // Whole hours by integer division: 23 h 59 min gives 23 and false, exactly 24 h gives 24 and
    // true. A send time in the future gives zero or less, so false.
    const qint64 micros = IsoDateTime::fromQDateTime(now).microsSinceEpoch()
                          - requestSentAt->microsSinceEpoch();
    return micros / (3600LL * 1'000'000) >= 24;
}

bool contactMatches(const ContactItemEntity &contact, const QString &query)
{
    const QString q = query.trimmed().toLower();
    if (q.isEmpty())
        return true;
    return contact.name.toLower().contains(q)
           || (contact.username && contact.username->toLower().contains(q));
}

QString contactCallLocation(const ContactItemEntity &contact, const QString &roomName)
{
    // convId is present even when empty, while calleeAvatar is left out when there is no picture.
    QList<std::pair<QString, QString>> query;
    query.append({QStringLiteral("room"), roomName});
    query.append({QStringLiteral("convId"), contact.conversationId.value_or(QString())});
    query.append({QStringLiteral("callee"), contact.name});
    if (contact.avatarUrl && !contact.avatarUrl->isEmpty())
        query.append({QStringLiteral("calleeAvatar"), *contact.avatarUrl});
    query.append({QStringLiteral("calleeId"), contact.userId});
    return buildLocation(QStringLiteral("/dashboard/voice"), query);
}

ContactsViewModel::ContactsViewModel(IContactsRepository &repository, QObject *parent)
    : ContactsViewModel(repository, Deps{}, parent)
{
}

ContactsViewModel::ContactsViewModel(IContactsRepository &repository, Deps deps, QObject *parent)
    : QObject(parent), m_repository(repository), m_deps(std::move(deps)),
      m_contacts(new ContactListModel(this))
{
    m_contacts->setClock(m_deps.clock ? m_deps.clock : &Clock::instance());
    auto watcher = m_repository.watchAll();
    ListWatcher<ContactItemEntity> *raw = watcher.get();
    // raw stays valid in the handler because m_watcher owns it and the connection ends with the
    // watcher.
    connect(raw, &BoxWatcher::updated, this, [this, raw] {
        m_all = raw->value();
        show();
        if (m_loading) {
            m_loading = false;
            emit loadingChanged();
        }
    });
    m_watcher = std::move(watcher);
    // Started last, when the watcher is already connected, so that an update caused by the refresh
    // is not missed.
    runDetached(runRefresh(), QStringLiteral("[Contacts] refresh"));
}

ContactsViewModel::~ContactsViewModel() = default;

void ContactsViewModel::show()
{
    // empty() reads the model's row count, so it is taken before and after the model changes. It
    // shares queryChanged as its notifier, which is why a new list can emit that signal without a
    // new query.
    const bool wasEmpty = empty();
    QList<ContactItemEntity> shown;
    for (const ContactItemEntity &c : m_all)
        if (contactMatches(c, m_query))
            shown.append(c);
    m_contacts->setContacts(shown);
    if (wasEmpty != empty())
        emit queryChanged();
}

void ContactsViewModel::setQuery(const QString &text)
{
    // Compared after trimming, so typing a trailing space neither filters again nor emits.
    const QString q = text.trimmed();
    if (q == m_query)
        return;
    m_query = q;
    show();
    emit queryChanged();
}

std::optional<ContactItemEntity> ContactsViewModel::find(const QString &userId) const
{
    for (const ContactItemEntity &c : m_all)
        if (c.userId == userId)
            return c;
    return std::nullopt;
}

void ContactsViewModel::reload()
{
    runDetached(reloadTask(), QStringLiteral("[Contacts] reload"));
}

QCoro::Task<> ContactsViewModel::reloadTask()
{
    co_await runRefresh();
}

QCoro::Task<> ContactsViewModel::runRefresh()
{
    QPointer<ContactsViewModel> self(this);
    // Counts overlapping refreshes, so the signal marks the first start and the last end: two that
    // overlap and complete go 1, 2, 1, 0 and emit twice.
    if (++m_refreshing == 1)
        emit refreshingChanged();
    // The repository outlives the screen; only this object may be gone afterwards.
    IContactsRepository &repository = m_repository;
    co_await repository.refresh();
    if (!self)
        co_return;
    if (--m_refreshing == 0)
        emit refreshingChanged();
}

void ContactsViewModel::accept(const QString &userId)
{
    runDetached(answerTask(userId, true), QStringLiteral("[Contacts] accept"));
}

void ContactsViewModel::decline(const QString &userId)
{
    runDetached(answerTask(userId, false), QStringLiteral("[Contacts] decline"));
}

// userId is taken by value because the coroutine's frame needs its own copy once the caller's
// string is gone.
QCoro::Task<> ContactsViewModel::answerTask(QString userId, bool accept)
{
    // find returns a copy, so requestId stays usable even if m_all is replaced during the wait. A
    // contact without a request has nothing to answer.
    const auto contact = find(userId);
    if (!contact || !contact->requestId)
        co_return;
    IContactsRepository &repository = m_repository;
    // Haptic taps have no desktop counterpart; the tile changes through the store.
    if (accept)
        co_await repository.acceptContactRequest(*contact->requestId, userId);
    else
        co_await repository.rejectContactRequest(*contact->requestId, userId);
}

void ContactsViewModel::resend(const QString &userId)
{
    runDetached(resendTask(userId), QStringLiteral("[Contacts] resend"));
}

// Success and failure both end in a notice, whose second argument marks an error; a screen closed
// meanwhile gets none.
QCoro::Task<> ContactsViewModel::resendTask(QString userId)
{
    QPointer<ContactsViewModel> self(this);
    IContactsRepository &repository = m_repository;
    try {
        co_await repository.sendContactRequest(userId);
        if (self)
            emit notice(Localization::instance().current().contactsResent(), false);
    } catch (const std::exception &e) {
        if (self)
            emit notice(Localization::instance().current().errorWithMessage(failureText(e)), true);
    }
}

void ContactsViewModel::message(const QString &userId)
{
    const auto contact = find(userId);
    // Until the service confirms an acceptance there is no conversation to open.
    if (!contact || !contact->conversationId || contact->conversationId->isEmpty() || !m_deps.push)
        return;
    m_deps.push(QStringLiteral("/dashboard/messenger/") + pathSegment(*contact->conversationId));
}

void ContactsViewModel::call(const QString &userId)
{
    runDetached(callTask(userId), QStringLiteral("[Contacts] call"));
}

QCoro::Task<> ContactsViewModel::callTask(QString userId)
{
    const auto contact = find(userId);
    if (!contact || !contact->conversationId || contact->conversationId->isEmpty()
        || !m_deps.createRoom)
        co_return;
    QPointer<ContactsViewModel> self(this);
    // A local copy keeps the function and its captures alive across the wait, even when the view
    // model and its m_deps are destroyed.
    const auto createRoom = m_deps.createRoom;
    try {
        Json body = Json::object();
        body["conversationId"] = toStd(*contact->conversationId);
        body["withAi"] = false;
        const Json answer = co_await createRoom(body);
        // The view model may be gone by now; then no invitation is sent and no call screen is
        // opened.
        if (!self)
            co_return;
        const QString room = stringAt(answer, "roomName").value_or(QString());
        if (m_deps.sendCallInvite)
            m_deps.sendCallInvite(*contact->conversationId, room);
        if (m_deps.push)
            m_deps.push(contactCallLocation(*contact, room));
    } catch (const std::exception &e) {
        if (self)
            emit notice(Localization::instance().current().errorWithMessage(failureText(e)), true);
    }
}

void ContactsViewModel::openProfile(const QString &userId)
{
    runDetached(openAndReload(QStringLiteral("/dashboard/user/") + pathSegment(userId)),
                QStringLiteral("[Contacts] profile"));
}

void ContactsViewModel::findPeople()
{
    runDetached(openAndReload(QStringLiteral("/dashboard/messenger/contacts")),
                QStringLiteral("[Contacts] requests"));
}

void ContactsViewModel::addContact()
{
    runDetached(openAndReload(QStringLiteral("/dashboard/messenger/search")),
                QStringLiteral("[Contacts] search"));
}

// Without pushAndWait nothing is opened and nothing reloaded. Otherwise the refresh waits until
// the opened screen is closed, so it can pick up changes made there.
QCoro::Task<> ContactsViewModel::openAndReload(QString location)
{
    QPointer<ContactsViewModel> self(this);
    const auto pushAndWait = m_deps.pushAndWait;
    if (!pushAndWait)
        co_return;
    co_await pushAndWait(location);
    if (self)
        co_await reloadTask();
}

} // namespace orvel
