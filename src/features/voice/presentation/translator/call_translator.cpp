/*
 * Keeps the chosen listening language and the on/off flags, tells the service about them by POST,
 * and matches the bot's audio tracks to them. User actions change the local state first and
 * redraw, then await the service, then bring subscriptions and volumes into line. As the bot's
 * tracks may appear late, timed checks repeat the subscription step after a language is chosen.
 * Everything derived, such as the wanted track and ducking, is computed from the current state on
 * each call, so a late answer applies the newest choice. Coroutines that touch members after an
 * await must first check that the object still exists.
 */
#include "call_translator.h"

#include "core/media/media_room.h"
#include "core/utils/run_detached.h"
#include "core/utils/exception_text.h"
#include "core/utils/url_path.h"
#include "features/voice/domain/room_bots.h"

#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcTranslation, "orvel.voicecall.translation")

namespace orvel {

namespace {

const QString kTrackPrefix = QStringLiteral("translation-");

// The room name is one encoded segment, so "/" or "?" in it cannot reach another route.
QString translatorPath(const QString &room, QStringView action)
{
    return QStringLiteral("/voice/rooms/") + pathSegment(room) + action.toString();
}

} // namespace

CallTranslator::CallTranslator(Ports ports, QObject *parent)
    : QObject(parent), m_ports(std::move(ports))
{
    // Only the clock and the post function are required; every other port is tested before use and
    // may be left unset.
    Q_ASSERT(m_ports.clock && m_ports.post);
}

CallTranslator::~CallTranslator()
{
    // Pending checks are withdrawn from the clock, which the translator does not own and which may
    // outlive it.
    for (Clock::TimerId id : std::as_const(m_checks))
        m_ports.clock->cancel(id);
}

const QList<QPair<QString, QString>> &CallTranslator::languages()
{
    static const QList<QPair<QString, QString>> table = {
        {QStringLiteral("ru"), QStringLiteral("Русский")},
        {QStringLiteral("en"), QStringLiteral("English")},
        {QStringLiteral("de"), QStringLiteral("Deutsch")},
        {QStringLiteral("fr"), QStringLiteral("Français")},
        {QStringLiteral("es"), QStringLiteral("Español")},
        {QStringLiteral("it"), QStringLiteral("Italiano")},
        {QStringLiteral("pt"), QStringLiteral("Português")},
        {QStringLiteral("tr"), QStringLiteral("Türkçe")},
        {QStringLiteral("zh"), QStringLiteral("中文")},
        {QStringLiteral("ja"), QStringLiteral("日本語")},
        {QStringLiteral("ko"), QStringLiteral("한국어")},
        {QStringLiteral("ar"), QStringLiteral("العربية")},
        {QStringLiteral("pl"), QStringLiteral("Polski")},
        {QStringLiteral("sk"), QStringLiteral("Slovenčina")},
        {QStringLiteral("cs"), QStringLiteral("Čeština")},
        {QStringLiteral("nl"), QStringLiteral("Nederlands")},
        {QStringLiteral("sv"), QStringLiteral("Svenska")},
        {QStringLiteral("da"), QStringLiteral("Dansk")},
        {QStringLiteral("no"), QStringLiteral("Norsk")},
        {QStringLiteral("fi"), QStringLiteral("Suomi")},
        {QStringLiteral("uk"), QStringLiteral("Українська")},
        {QStringLiteral("el"), QStringLiteral("Ελληνικά")},
        {QStringLiteral("ro"), QStringLiteral("Română")},
        {QStringLiteral("hu"), QStringLiteral("Magyar")},
        {QStringLiteral("bg"), QStringLiteral("Български")},
        {QStringLiteral("hr"), QStringLiteral("Hrvatski")},
        {QStringLiteral("sr"), QStringLiteral("Српски")},
        {QStringLiteral("hi"), QStringLiteral("हिन्दी")},
        {QStringLiteral("th"), QStringLiteral("ไทย")},
        {QStringLiteral("vi"), QStringLiteral("Tiếng Việt")},
        {QStringLiteral("id"), QStringLiteral("Bahasa Indonesia")},
        {QStringLiteral("ms"), QStringLiteral("Bahasa Melayu")},
        {QStringLiteral("he"), QStringLiteral("עברית")},
        {QStringLiteral("fa"), QStringLiteral("فارسی")},
    };
    return table;
}

bool CallTranslator::isLanguage(const QString &code)
{
    for (const auto &entry : languages())
        if (entry.first == code)
            return true;
    return false;
}

QString CallTranslator::sourceLang() const
{
    const QString code = m_ports.localeCode ? m_ports.localeCode() : QString();
    // An unset localeCode port gives an empty code, which is not in the table either, so it also
    // ends as "ru". A locale of "de" stays "de", while "lt" becomes "ru".
    return isLanguage(code) ? code : QStringLiteral("ru");
}

// With translation on and "de" chosen this gives "translation-de". No value means that no
// translation track should be heard, and updateSubscription then unsubscribes the bot's audio.
std::optional<QString> CallTranslator::wantedTrack() const
{
    if (!m_on || m_lang.isEmpty())
        return std::nullopt;
    return kTrackPrefix + m_lang;
}

// Being switched on is not enough: the wanted track must be published and subscribed. Until then
// the other voices keep their volume, so the listener is not left with quiet speech and no
// translation.
bool CallTranslator::ducking() const
{
    if (!m_active)
        return false;
    const std::optional<QString> wanted = wantedTrack();
    MediaRoom *room = m_ports.room ? m_ports.room() : nullptr;
    if (!wanted || !room)
        return false;
    for (RemoteParticipant *p : room->remoteParticipants()) {
        if (!roombots::isTranslator(p->identity()))
            continue;
        for (RemoteTrackPublication *pub : p->trackPublications())
            if (pub->kind() == TrackKind::Audio && pub->info().name == *wanted && pub->isSubscribed())
                return true;
        // Only the first translator bot found is considered, the same one updateSubscription
        // picks, so the two agree on whose tracks count.
        return false;
    }
    return false;
}

// Compares each audio track's state with the wanted one and acts only on a difference, so it can
// be called repeatedly. It does nothing while the room or the bot is absent, which is why callers
// try again later.
void CallTranslator::updateSubscription()
{
    MediaRoom *room = m_ports.room ? m_ports.room() : nullptr;
    if (!room)
        return;
    RemoteParticipant *bot = nullptr;
    for (RemoteParticipant *p : room->remoteParticipants())
        if (roombots::isTranslator(p->identity())) {
            bot = p;
            break;
        }
    if (!bot)
        return;
    const std::optional<QString> wanted = wantedTrack();
    for (RemoteTrackPublication *pub : bot->trackPublications()) {
        if (pub->kind() != TrackKind::Audio)
            continue;
        // At most one track name is wanted, so moving from "de" to "fr" drops "translation-de" and
        // takes "translation-fr" once the bot has published it.
        const bool want = wanted && pub->info().name == *wanted;
        if (want && !pub->isSubscribed())
            runDetached(pub->subscribe(), QStringLiteral("[Translation] subscribe"));
        else if (!want && pub->isSubscribed())
            runDetached(pub->unsubscribe(), QStringLiteral("[Translation] unsubscribe"));
    }
}

// Both flags change together here, so translationActive follows the user's switch and not the
// service's answer.
void CallTranslator::setFlags(bool on)
{
    m_on = on;
    m_active = on;
}

void CallTranslator::redraw()
{
    if (mounted() && m_ports.refresh)
        m_ports.refresh();
}

void CallTranslator::applyVolumes()
{
    if (m_ports.applyRemoteVolumes)
        m_ports.applyRemoteVolumes();
}

void CallTranslator::scheduleChecks(const QString &code)
{
    // A later choice replaces the checks of an earlier one.
    for (Clock::TimerId id : std::as_const(m_checks))
        m_ports.clock->cancel(id);
    m_checks.clear();
    QPointer<CallTranslator> self(this);
    for (qint64 delay : kCheckDelaysMs)
        m_checks << m_ports.clock->schedule(delay, [self, code] {
            // The language is compared because turning off or choosing another one can leave a
            // check that no longer applies.
            if (self && self->mounted() && self->m_lang == code)
                self->updateSubscription();
        });
}

// The bot is started before its language is set, and the second request is skipped if the first
// throws. Errors are logged and not passed on, so callers continue either way. Without a room name
// nothing is sent.
QCoro::Task<> CallTranslator::startServerTranslator()
{
    const std::optional<QString> room = m_ports.roomName ? m_ports.roomName() : std::nullopt;
    if (!room)
        co_return;
    QPointer<CallTranslator> self(this);
    try {
        QCoro::Task<Json> start = m_ports.post(
            translatorPath(*room, u"/translator/start"), Json::object());
        co_await std::move(start);
        if (!self)
            co_return;
        // Built after the await, so it carries the language chosen by now, not the one at the time
        // of the start request. Reading m_lang and m_ports here is what makes the check above
        // necessary.
        Json body = {{"lang", toStd(m_lang)}, {"sourceLang", toStd(sourceLang())}};
        QCoro::Task<Json> lang =
            m_ports.post(translatorPath(*room, u"/set-lang"), body);
        co_await std::move(lang);
        qCDebug(lcTranslation).noquote() << "[Translation] Server translator started for " + *room;
    } catch (const std::exception &e) {
        qCDebug(lcTranslation).noquote()
            << "[Translation] Failed to start server translator: " + exceptionText(e);
    }
}

// Uses only local values once the request has been awaited, so unlike the start it needs no check
// that the object still exists.
QCoro::Task<> CallTranslator::stopServerTranslator()
{
    const std::optional<QString> room = m_ports.roomName ? m_ports.roomName() : std::nullopt;
    if (!room)
        co_return;
    try {
        QCoro::Task<Json> stop = m_ports.post(
            translatorPath(*room, u"/translator/stop"), Json::object());
        co_await std::move(stop);
        qCDebug(lcTranslation).noquote() << "[Translation] Server translator stopped for " + *room;
    } catch (const std::exception &e) {
        qCDebug(lcTranslation).noquote()
            << "[Translation] Failed to stop server translator: " + exceptionText(e);
    }
}

QCoro::Task<> CallTranslator::setServerLang(QString room, QString lang, std::optional<QString> speakTo)
{
    Json body = {{"lang", toStd(lang)}, {"sourceLang", toStd(sourceLang())}};
    // An absent or empty speakTo is left out of the body instead of being sent as an empty string.
    if (speakTo && !speakTo->isEmpty())
        body["speakTo"] = toStd(*speakTo);
    try {
        QCoro::Task<Json> request =
            m_ports.post(translatorPath(room, u"/set-lang"), body);
        co_await std::move(request);
    } catch (const std::exception &e) {
        qCDebug(lcTranslation).noquote() << "[Translation] Failed to set server lang: " + exceptionText(e);
    }
}

QCoro::Task<> CallTranslator::toggleTranslation(bool on)
{
    QPointer<CallTranslator> self(this);
    // The flags change before the request, so the switch responds at once and stays as set even if
    // the service call fails.
    setFlags(on);
    redraw();
    QCoro::Task<> request = on ? startServerTranslator() : stopServerTranslator();
    co_await std::move(request);
    if (!self)
        co_return;
    // Works from the current flags, not from the parameter: if the user switched again during the
    // await, the later choice is applied.
    updateSubscription();
    applyVolumes();
}

QCoro::Task<> CallTranslator::setPreferredLang(QString code)
{
    QPointer<CallTranslator> self(this);
    m_lang = code;
    redraw();
    // Tried at once because the bot may already publish the new language's track; if not, the
    // checks scheduled below pick it up.
    updateSubscription();
    const std::optional<QString> room = m_ports.roomName ? m_ports.roomName() : std::nullopt;
    // While translation is off the language is only stored; startServerTranslator sends it when
    // translation is turned on.
    if (room && m_on) {
        QCoro::Task<> request = setServerLang(*room, code);
        co_await std::move(request);
        if (!self)
            co_return;
    }
    scheduleChecks(code);
}

QCoro::Task<Json> CallTranslator::setTranslationPair(QString hear, QString speak)
{
    QPointer<CallTranslator> self(this);
    const std::optional<QString> room = m_ports.roomName ? m_ports.roomName() : std::nullopt;
    if (!room)
        co_return Json{{"ok", false}, {"message", "No active call room."}};
    // Both refusals come before any member is changed, so a bad code or a missing room leaves the
    // running translation as it was.
    if (!isLanguage(hear) || !isLanguage(speak))
        co_return Json{{"ok", false}, {"message", "Unsupported language code."}};
    m_lang = hear;
    setFlags(true);
    redraw();
    QCoro::Task<> start = startServerTranslator();
    co_await std::move(start);
    if (!self)
        co_return Json{{"ok", false}, {"message", "No active call room."}};
    // The start has already sent the listening language, but without speakTo. This second request
    // adds the language the others are to hear, and it uses the room name read at the beginning.
    QCoro::Task<> lang = setServerLang(*room, hear, speak);
    co_await std::move(lang);
    if (!self)
        co_return Json{{"ok", false}, {"message", "No active call room."}};
    updateSubscription();
    applyVolumes();
    scheduleChecks(hear);
    const QString message = QStringLiteral("Translator on: you hear ") + hear +
                            QStringLiteral(", they hear ") + speak + QStringLiteral(".");
    co_return Json{{"ok", true}, {"hear", toStd(hear)}, {"speak", toStd(speak)}, {"message", toStd(message)}};
}

void CallTranslator::pickLanguage(const QString &code)
{
    // Tapping the language already in use acts as the off switch.
    if (code == m_lang && m_on) {
        turnOff();
        return;
    }
    // With translation off, a tap on "de" first stores "de" without a request, then toggling on
    // posts the start and a set-lang with "de". The order matters: the task runs at once up to its
    // first wait, so m_lang is set before toggleTranslation reads it. If translation is already
    // on, setPreferredLang alone informs the service.
    const bool wasOn = m_on;
    runDetached(setPreferredLang(code), QStringLiteral("[Translation] language"));
    if (!wasOn)
        runDetached(toggleTranslation(true), QStringLiteral("[Translation] on"));
}

void CallTranslator::turnOff()
{
    runDetached(toggleTranslation(false), QStringLiteral("[Translation] off"));
    // The flags are already false by now, since the toggle sets them before it first waits.
    // Clearing the language also makes checks still scheduled for it do nothing, because their
    // stored code no longer matches.
    m_lang.clear();
    redraw();
}

} // namespace orvel
