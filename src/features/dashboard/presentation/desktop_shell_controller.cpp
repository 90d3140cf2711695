/*
 * Runs the desktop shell around the screens: section titles and selection, the messenger's live
 * connection with its down banner, and the incoming-call sheets. Connection signals feed
 * setRealtime, which holds the pair down and retrying, while retry, attempt and pressed timers
 * from the clock decide when that state changes or a new attempt starts. Invitations arrive as
 * messenger state, become an IncomingCall and a record in m_sheets, and leave by way of closeSheet
 * and onSheetClosed. start() has to run before drops and refusals are heard, and hiding the shell
 * silences the connection side.
 */
#include "desktop_shell_controller.h"

#include "core/utils/outside_text.h"
#include "features/dashboard/presentation/shell_messenger.h"

#include <QQmlComponent>
#include <QRandomGenerator>
#include <algorithm>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>

namespace orvel {

namespace {

// A value of another type counts as missing: toString() alone would turn the number 42 into text,
// and an absent key into an empty string.
std::optional<QString> inviteText(const QVariantMap &invite, const char *key)
{
    const QVariant v = invite.value(QString::fromLatin1(key));
    if (v.metaType() != QMetaType::fromType<QString>())
        return std::nullopt;
    return v.toString();
}

// encodeURIComponent: everything but the unreserved characters and !*'() is escaped.
QString uriComponent(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value, QByteArrayLiteral("!*'()")));
}

} // namespace

// Only the name has a fallback; it applies when fromUserName is absent or not text, whereas an
// empty name is kept. A missing room or conversation becomes an empty string.
IncomingCall IncomingCall::fromInvite(const QVariantMap &invite, const QString &fallbackName)
{
    IncomingCall call;
    call.callerName = inviteText(invite, "fromUserName").value_or(fallbackName);
    call.callerAvatar = inviteText(invite, "fromUserAvatar");
    call.roomName = inviteText(invite, "roomName").value_or(QString());
    call.conversationId = inviteText(invite, "conversationId").value_or(QString());
    call.e2eeKey = inviteText(invite, "e2eeKey");
    return call;
}

// Empty optional parts are left out, and room always comes first. Room "r 1", conversation "c1"
// and caller "Ann" give /dashboard/voice?room=r%201&convId=c1&incoming=1&callee=Ann.
CallRoute CallRoute::answering(const IncomingCall &call)
{
    CallRoute route;
    QString &l = route.location;
    l = QStringLiteral("/dashboard/voice?room=") + uriComponent(call.roomName);
    if (!call.conversationId.isEmpty())
        l += QStringLiteral("&convId=") + uriComponent(call.conversationId);
    l += QStringLiteral("&incoming=1");
    if (!call.callerName.isEmpty())
        l += QStringLiteral("&callee=") + uriComponent(call.callerName);
    if (call.callerAvatar && !call.callerAvatar->isEmpty())
        l += QStringLiteral("&calleeAvatar=") + uriComponent(*call.callerAvatar);
    // The key travels in extra, so the location string does not contain it.
    if (call.e2eeKey)
        route.extra.insert(QStringLiteral("e2ee"), *call.e2eeKey);
    return route;
}

namespace {

QString queryValue(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// Each part starts with an ampersand, so the location must already hold its first parameter.
void appendCallee(QString &l, const std::optional<QString> &callee,
                  const std::optional<QString> &calleeAvatar, const std::optional<QString> &calleeId)
{
    if (callee && !callee->isEmpty())
        l += QStringLiteral("&callee=") + queryValue(*callee);
    if (calleeAvatar && !calleeAvatar->isEmpty())
        l += QStringLiteral("&calleeAvatar=") + queryValue(*calleeAvatar);
    if (calleeId && !calleeId->isEmpty())
        l += QStringLiteral("&calleeId=") + queryValue(*calleeId);
}

} // namespace

CallRoute CallRoute::outgoing(const QString &conversationId, const std::optional<QString> &callee,
                              const std::optional<QString> &calleeAvatar,
                              const std::optional<QString> &calleeId)
{
    CallRoute route;
    route.location = QStringLiteral("/dashboard/voice?convId=") + queryValue(conversationId);
    appendCallee(route.location, callee, calleeAvatar, calleeId);
    route.location += QStringLiteral("&outgoing=1");
    return route;
}

CallRoute CallRoute::joining(const QString &roomName, const QString &conversationId,
                             const std::optional<QString> &callee,
                             const std::optional<QString> &calleeAvatar,
                             const std::optional<QString> &calleeId)
{
    CallRoute route;
    route.location = QStringLiteral("/dashboard/voice?room=") + queryValue(roomName) +
                     QStringLiteral("&convId=") + queryValue(conversationId);
    appendCallee(route.location, callee, calleeAvatar, calleeId);
    return route;
}

// ---------------------------------------------------------------------------------------------

DesktopShellController::DesktopShellController(Deps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps))
{
    // The assert covers the three pointers used unchecked; the callbacks in m_deps may be empty
    // and are tested at each use.
    Q_ASSERT(m_deps.messenger && m_deps.realtime && m_deps.clock);
    // Only changes count: an invitation pending before this shell has its sheet already.
    m_lastInvite = m_deps.messenger->pendingCallInvite();
    connect(m_deps.messenger, &ShellMessengerState::stateChanged, this,
            &DesktopShellController::onMessengerState);
}

DesktopShellController::~DesktopShellController()
{
    QObject::disconnect(m_disconnects);
    QObject::disconnect(m_refusals);
    QObject::disconnect(m_connects);
    cancelRetry();
    if (m_pressedTimer)
        m_deps.clock->cancel(std::exchange(m_pressedTimer, 0));
    // The drop checks in m_timers are cancelled only here; setShown leaves them to their own test
    // of m_shown.
    for (Clock::TimerId id : m_timers)
        m_deps.clock->cancel(id);
    // Open sheets stay where they are; they no longer report to this shell.
    for (const Sheet &s : m_sheets)
        if (s.view)
            QObject::disconnect(s.view, nullptr, this, nullptr);
}

const std::vector<ActivityEntry> &DesktopShellController::activityEntries()
{
    static const std::vector<ActivityEntry> entries{
        {QStringLiteral("chat_bubble_outline"), QStringLiteral("Messenger"),
         QStringLiteral("/dashboard/messenger")},
        {QStringLiteral("call_outlined"), QStringLiteral("Calls"),
         QStringLiteral("/dashboard/call-history")},
        {QStringLiteral("smart_toy_outlined"), QStringLiteral("Assistant"),
         QStringLiteral("/dashboard/assistant")},
        {QStringLiteral("calendar_today_outlined"), QStringLiteral("Calendar"),
         QStringLiteral("/dashboard/calendar")},
        {QStringLiteral("account_balance_wallet_outlined"), QStringLiteral("Wallet"),
         QStringLiteral("/dashboard/billing/wallet")},
        {QStringLiteral("sticky_note_2_outlined"), QStringLiteral("Notes"),
         QStringLiteral("/dashboard/notes")},
        {QStringLiteral("mail_outline"), QStringLiteral("Mail"), QStringLiteral("/mail")},
        {QStringLiteral("people_outline"), QStringLiteral("Contacts"),
         QStringLiteral("/dashboard/contacts")},
        {QStringLiteral("person_outline"), QStringLiteral("Profile"),
         QStringLiteral("/dashboard/profile")},
        {QStringLiteral("tune_outlined"), QStringLiteral("AI settings"),
         QStringLiteral("/dashboard/settings/ai-toggles")},
        {QStringLiteral("settings_outlined"), QStringLiteral("Settings"),
         QStringLiteral("/dashboard/settings")},
    };
    return entries;
}

QVariantList DesktopShellController::activityEntriesForQml() const
{
    QVariantList out;
    for (const ActivityEntry &e : activityEntries())
        out << QVariantMap{{QStringLiteral("icon"), e.icon},
                           {QStringLiteral("label"), e.label},
                           {QStringLiteral("route"), e.route}};
    return out;
}

QString DesktopShellController::titleFor(const QString &location)
{
    // The first matching prefix wins, so the longer ai-toggles row must stand before the settings
    // row. /dashboard/billing/wallet matches the billing row and is titled Billing; a location in
    // no row gets the application's name.
    static const std::pair<QString, QString> rows[] = {
        {QStringLiteral("/dashboard/messenger"), QStringLiteral("Messenger")},
        {QStringLiteral("/dashboard/call-history"), QStringLiteral("Calls")},
        {QStringLiteral("/dashboard/assistant"), QStringLiteral("Assistant")},
        {QStringLiteral("/dashboard/calendar"), QStringLiteral("Calendar")},
        {QStringLiteral("/dashboard/billing"), QStringLiteral("Billing")},
        {QStringLiteral("/dashboard/settings/ai-toggles"), QStringLiteral("AI settings")},
        {QStringLiteral("/dashboard/settings"), QStringLiteral("Settings")},
    };
    for (const auto &[prefix, title] : rows)
        if (location.startsWith(prefix))
            return title;
    return QStringLiteral("Orvel ID");
}

bool DesktopShellController::isSelected(const QString &entryRoute, const QString &location)
{
    static const QString settings = QStringLiteral("/dashboard/settings");
    static const QString aiToggles = QStringLiteral("/dashboard/settings/ai-toggles");
    // /dashboard/settings is a prefix of the ai-toggles route, the one such pair among the
    // entries; without this case both entries would count as selected there.
    if (entryRoute == settings)
        return location.startsWith(settings) && !location.startsWith(aiToggles);
    return location.startsWith(entryRoute);
}

void DesktopShellController::setLocation(const QString &location)
{
    if (location == m_location)
        return;
    m_location = location;
    emit locationChanged();
}

void DesktopShellController::openSection(const QString &route)
{
    if (m_deps.go)
        m_deps.go(route);
}

void DesktopShellController::setShown(bool shown)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    // Hiding drops all three connections and the retry timers, then clears the banner state, so
    // nothing goes on connecting for a shell that is not shown.
    if (!m_shown) {
        QObject::disconnect(m_disconnects);
        QObject::disconnect(m_refusals);
        QObject::disconnect(m_connects);
        cancelRetry();
        if (m_pressedTimer)
            m_deps.clock->cancel(std::exchange(m_pressedTimer, 0));
        setRealtime(false, false);
    }
    emit shownChanged();
}

// ---------------------------------------------------------------------------------------------
// The messenger's connection.

void DesktopShellController::start()
{
    if (m_started)
        return;
    m_started = true;
    runConnect();
    // Read again because runConnect calls the token, user id and messenger functions, which could
    // hide the shell meanwhile.
    if (!m_shown)
        return;
    QObject::disconnect(m_disconnects);
    m_disconnects = connect(m_deps.realtime, &ShellRealtime::disconnected, this,
                            &DesktopShellController::onDisconnected);
    QObject::disconnect(m_refusals);
    m_refusals = connect(m_deps.realtime, &ShellRealtime::refused, this,
                         &DesktopShellController::onRefused);
    QObject::disconnect(m_connects);
    m_connects = connect(m_deps.realtime, &ShellRealtime::connected, this,
                         &DesktopShellController::onConnected);
}

void DesktopShellController::startAfterFirstFrame(QQuickItem *item)
{
    QQuickWindow *window = item ? item->window() : nullptr;
    if (!window) {
        start();
        return;
    }
    // Queued: the frame may be swapped on the render thread.
    connect(window, &QQuickWindow::frameSwapped, this, &DesktopShellController::start,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    // Asks for a frame, since a window with nothing to redraw might not swap one and start() would
    // keep waiting.
    window->update();
}

// Connects with the current token unless the messenger already serves the same user. After a
// failure its own connected flag is not enough: the realtime socket must be up too, otherwise a
// new connection is made. Without a user id that shortcut never applies; without a token, or with
// an empty one, there is no attempt.
void DesktopShellController::runConnect(bool afterFailure)
{
    if (!m_shown)
        return;
    try {
        const std::optional<QString> token = m_deps.accessToken ? m_deps.accessToken()
                                                                 : std::nullopt;
        const std::optional<QString> userId = m_deps.userId ? m_deps.userId() : std::nullopt;
        if (m_deps.messenger->isConnected() && userId &&
            m_deps.messenger->currentUserId() == userId &&
            (!afterFailure || m_deps.realtime->isConnected()))
            return;
        if (token && !token->isEmpty() && m_shown)
            m_deps.messenger->connectMessenger(*token, userId);
    } catch (...) {
        // The next dropped connection or the next shell tries again.
    }
}

// A drop is not announced at once: one check is scheduled, and when the link is back by then the
// banner state stays as it was. Several drops give several independent checks.
void DesktopShellController::onDisconnected()
{
    if (!m_shown)
        return;
    QPointer<DesktopShellController> self(this);
    // The callback needs its own timer id to leave m_timers, yet the id is known only after
    // schedule returns; the shared value is filled in then.
    auto id = std::make_shared<Clock::TimerId>(0);
    *id = m_deps.clock->schedule(kReconnectCheckMs, [self, id] {
        if (!self)
            return;
        std::erase(self->m_timers, *id);
        if (!self->m_shown || self->m_deps.realtime->isConnected())
            return;
        // Still down: said, and connected anew (the socket's own retries may be far apart).
        self->setRealtime(true, true);
        // Armed before connecting, so a result signalled during the connect can cancel it through
        // cancelRetry.
        self->armAttemptTimer();
        self->runConnect(true);
    });
    m_timers.push_back(*id);
}

// ---------------------------------------------------------------------------------------------
// A refused connection: retried after a growing delay with jitter, or at once on request.

qint64 DesktopShellController::retryDelay(int attempt) const
{
    // Doubles from the base once per earlier attempt and stops at the cap, so a high attempt count
    // cannot overflow. The wait lies between half and all of that: if delay were 8000, the fixed
    // half is 4000 and r = 0.5 adds 2000, giving 6000.
    qint64 delay = kRetryBaseMs;
    for (int i = 0; i < attempt && delay < kRetryMaxMs; ++i)
        delay *= 2;
    delay = std::min(delay, kRetryMaxMs);
    const double r = m_deps.random ? m_deps.random() : QRandomGenerator::global()->generateDouble();
    return delay / 2 + qint64(double(delay / 2) * std::clamp(r, 0.0, 1.0));
}

void DesktopShellController::onRefused()
{
    if (!m_shown)
        return;
    cancelRetry();
    // Within a pressed retry's span the banner still says it is connecting.
    setRealtime(true, m_pressedTimer != 0);
    QPointer<DesktopShellController> self(this);
    // The count rises after use: the first refusal is computed with attempt 0, the base delay, and
    // only a successful connection sets the count back to zero.
    m_retryTimer = m_deps.clock->schedule(retryDelay(m_retryAttempts++), [self] {
        if (!self)
            return;
        // Cleared before connecting, because a refusal during the connect stores a new timer id
        // here.
        self->m_retryTimer = 0;
        self->connectAgain();
    });
}

void DesktopShellController::onConnected()
{
    // Success ends the waiting retry, the attempt's timeout and the pressed span, and the next
    // refusal starts again from the shortest delay.
    cancelRetry();
    if (m_pressedTimer)
        m_deps.clock->cancel(std::exchange(m_pressedTimer, 0));
    m_retryAttempts = 0;
    setRealtime(false, false);
}

void DesktopShellController::retryRealtime()
{
    // A service that refuses at once ended each attempt before the next press: twenty presses
    // were twenty handshakes. A pressed attempt runs its whole span; presses meanwhile do
    // nothing, whatever the button looks like.
    if (!m_shown || !m_realtimeDown || m_retrying || m_pressedTimer)
        return;
    // The attempt waited for is made now; the delays still grow, so presses and the waits
    // between attempts do not add up to a stream of handshakes.
    cancelRetry();
    QPointer<DesktopShellController> self(this);
    // Set before connectAgain, so a refusal arriving during the connect already finds the pressed
    // span and keeps retrying true.
    m_pressedTimer = m_deps.clock->schedule(kPressedRetryMs, [self] {
        if (!self)
            return;
        // While the attempt timer still runs, the attempt has no result yet, and that timer ends
        // the connecting state itself.
        self->m_pressedTimer = 0;
        // Refused meanwhile: said now, and the growing delay goes on from there.
        if (self->m_realtimeDown && !self->m_attemptTimer)
            self->setRealtime(true, false);
    });
    connectAgain();
}

void DesktopShellController::connectAgain()
{
    if (!m_shown)
        return;
    setRealtime(true, true);
    armAttemptTimer();
    runConnect(true);
}

void DesktopShellController::armAttemptTimer()
{
    if (m_attemptTimer)
        m_deps.clock->cancel(std::exchange(m_attemptTimer, 0));
    QPointer<DesktopShellController> self(this);
    // Running out only takes back the connecting state; the attempt is neither stopped nor
    // repeated, and a later connected signal still clears the banner.
    m_attemptTimer = m_deps.clock->schedule(kRetryAttemptMs, [self] {
        if (!self)
            return;
        self->m_attemptTimer = 0;
        if (self->m_realtimeDown)
            self->setRealtime(true, false);
    });
}

// Leaves m_pressedTimer alone: onRefused calls this and then reads that timer to decide what the
// banner says.
void DesktopShellController::cancelRetry()
{
    if (m_retryTimer)
        m_deps.clock->cancel(std::exchange(m_retryTimer, 0));
    if (m_attemptTimer)
        m_deps.clock->cancel(std::exchange(m_attemptTimer, 0));
}

void DesktopShellController::setRealtime(bool down, bool retrying)
{
    if (down == m_realtimeDown && retrying == m_retrying)
        return;
    m_realtimeDown = down;
    m_retrying = retrying;
    emit realtimeChanged();
}

// ---------------------------------------------------------------------------------------------
// The incoming-call sheet.

void DesktopShellController::onMessengerState()
{
    const std::optional<QVariantMap> invite = m_deps.messenger->pendingCallInvite();
    // An unchanged invitation ends here. A new one is remembered before any sheet opens or closes,
    // so a state change raised on the way compares with the new value.
    if (invite == m_lastInvite)
        return;
    m_lastInvite = invite;
    if (invite) {
        const QString fallback =
            m_deps.unknownCallerName ? m_deps.unknownCallerName() : QStringLiteral("User");
        const IncomingCall call = IncomingCall::fromInvite(*invite, fallback);
        // A changed invitation for the room already shown opens no second sheet; another room gets
        // its own sheet, which becomes the remembered one.
        if (m_shownRoom == call.roomName)
            return;
        openSheet(call);
        return;
    }
    if (!m_shownRoom)
        return;
    // Withdrawn: the sheet of the remembered room closes, whatever lies above it.
    m_shownRoom.reset();
    // Both remembered values are cleared before closing, so onSheetClosed has none of them left to
    // reset.
    closeSheet(std::exchange(m_shownSheet, 0));
}

void DesktopShellController::openSheet(const IncomingCall &call)
{
    m_shownRoom = call.roomName;
    Sheet sheet;
    sheet.id = m_nextSheet++;
    sheet.call = call;
    m_shownSheet = sheet.id;
    m_sheets.push_back(sheet);
    // The view gets the name as shownName returns it, while the record keeps the received name for
    // the route. e2eeKey is not among the properties passed on.
    QVariantMap shown{{QStringLiteral("callerName"), shownName(call.callerName)},
                      {QStringLiteral("roomName"), call.roomName}};
    if (call.callerAvatar)
        shown.insert(QStringLiteral("callerAvatar"), *call.callerAvatar);
    QObject *view = m_sheetFactory ? m_sheetFactory(shown) : nullptr;
    // The record stays even without a view: the same room is then not opened again, and a
    // withdrawal removes it through closeSheet.
    if (!view)
        return;
    // Attached before opening, so closed() is heard from the start and accept or decline can find
    // the record.
    attachSheet(sheet.id, view);
    QMetaObject::invokeMethod(view, "open");
}

void DesktopShellController::attachSheet(quint64 id, QObject *view)
{
    for (Sheet &s : m_sheets) {
        if (s.id != id)
            continue;
        // viewKey is compared and not followed, which lets a view be recognized while it is being
        // destroyed.
        s.viewKey = view;
        s.view = view;
        // A Popup's closed() comes after its exit transition, however it was closed; a view
        // deleted without closing counts as closed too.
        if (view->metaObject()->indexOfSignal("closed()") >= 0)
            QObject::connect(view, SIGNAL(closed()), this, SLOT(onViewClosed()));
        // Both signals may come for one view; the first removes the record and the second then
        // finds none.
        connect(view, &QObject::destroyed, this, &DesktopShellController::onViewClosed);
        return;
    }
}

void DesktopShellController::showSheetsOver(QQuickItem *item)
{
    QPointer<QQuickItem> anchor(item);
    // Engine and window are looked up from the anchor at each call, so a later change of window is
    // followed, and a destroyed item gives no sheet.
    m_sheetFactory = [this, anchor](const QVariantMap &call) -> QObject * {
        QQmlEngine *engine = anchor ? qmlEngine(anchor) : nullptr;
        QQuickWindow *window = anchor ? anchor->window() : nullptr;
        if (!engine || !window)
            return nullptr;
        QQmlComponent component(
            engine, QUrl(QStringLiteral("qrc:/OrvelId/Dashboard/IncomingCallSheet.qml")));
        QVariantMap properties = call;
        // The sheet answers through this controller while it lives.
        properties.insert(QStringLiteral("controller"), QVariant::fromValue(this));
        properties.insert(QStringLiteral("parent"),
                          QVariant::fromValue<QObject *>(window->contentItem()));
        QObject *view = component.createWithInitialProperties(properties, engine->rootContext());
        if (!view) {
            qWarning().noquote() << "incoming-call sheet: " + component.errorString();
            return nullptr;
        }
        // A closed sheet destroys itself; the window takes any left open when it goes.
        QQmlEngine::setObjectOwnership(view, QQmlEngine::JavaScriptOwnership);
        // The parent also keeps the garbage collector from taking a sheet that is still open.
        view->setParent(window->contentItem());
        return view;
    };
}

void DesktopShellController::onViewClosed()
{
    QObject *view = sender();
    for (const Sheet &s : m_sheets) {
        if (view && s.viewKey == view) {
            // Returns right after this, because erasing the record invalidates the loop's
            // iterators.
            onSheetClosed(s.id);
            return;
        }
    }
}

// A null view matches nothing, not even a record that has no view. The returned pointer is good
// until m_sheets next changes.
DesktopShellController::Sheet *DesktopShellController::sheetFor(QObject *view)
{
    for (Sheet &s : m_sheets)
        if (view && s.viewKey == view)
            return &s;
    return nullptr;
}

void DesktopShellController::closeSheet(quint64 id)
{
    for (Sheet &s : m_sheets) {
        if (s.id != id || s.closing)
            continue;
        // Marked first, so a second close or an answer during the exit transition is ignored. With
        // a view the record stays until the view reports back; without one it goes now.
        s.closing = true;
        if (s.view)
            QMetaObject::invokeMethod(s.view, "close");
        else
            onSheetClosed(id);
        return;
    }
}

void DesktopShellController::onSheetClosed(quint64 id)
{
    const auto it = std::find_if(m_sheets.begin(), m_sheets.end(),
                                 [id](const Sheet &s) { return s.id == id; });
    if (it == m_sheets.end())
        return;
    const QString room = it->call.roomName;
    m_sheets.erase(it);
    // Closing an older sheet leaves the remembered newer one alone.
    if (m_shownSheet == id) {
        m_shownSheet = 0;
        if (m_shownRoom == room)
            m_shownRoom.reset();
    }
    if (m_shown)
        m_deps.messenger->dismissCallInvite();
}

void DesktopShellController::accept(QObject *view)
{
    const Sheet *sheet = sheetFor(view);
    if (!sheet || sheet->closing)
        return;
    // Built before closing, which may erase the record that sheet points to.
    const CallRoute route = CallRoute::answering(sheet->call);
    closeSheet(sheet->id);
    if (m_deps.push)
        m_deps.push(route.location, route.extra);
}

void DesktopShellController::decline(QObject *view)
{
    const Sheet *sheet = sheetFor(view);
    if (!sheet || sheet->closing)
        return;
    const IncomingCall call = sheet->call;
    closeSheet(sheet->id);
    // The end of the call is reported only with both ids at hand; the sheet is closing in either
    // case.
    if (call.conversationId.isEmpty() || call.roomName.isEmpty())
        return;
    try {
        m_deps.realtime->sendCallEnded(call.conversationId, call.roomName);
    } catch (...) {
    }
}

void DesktopShellController::signedOut()
{
    // The ids are collected first because closeSheet can erase from m_sheets, which would break a
    // loop over it.
    std::vector<quint64> ids;
    for (const Sheet &s : m_sheets)
        ids.push_back(s.id);
    m_shownRoom.reset();
    m_shownSheet = 0;
    for (quint64 id : ids)
        closeSheet(id);
}

} // namespace orvel
