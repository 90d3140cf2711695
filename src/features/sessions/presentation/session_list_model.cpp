/*
 * Turns the sessions of a SessionsBloc into ordered rows and their display texts. Each
 * stateChanged runs rebuild(), which sorts out the records and hands them to the keyed base model.
 * roleData() makes the texts on demand from the current language and clock, so a language change
 * or a minute tick needs only a refresh of the affected roles, not a new list.
 */
#include "session_list_model.h"

#include "core/models/minute_tick.h"
#include "core/utils/clock.h"
#include "features/sessions/data/sessions_repository.h"
#include "l10n/localization.h"

namespace orvel {

QString sessionDeviceIcon(const std::optional<QString> &device)
{
    if (!device)
        return QStringLiteral("devices");
    const QString d = device->toLower();
    const auto any = [&d](std::initializer_list<const char *> words) {
        for (const char *w : words) {
            if (d.contains(QLatin1String(w)))
                return true;
        }
        return false;
    };
    // The order matters because the words are plain substrings. "Linux; Android" also contains
    // "linux" and "iPad, like Mac OS" also contains "mac", so phones and tablets must be tested
    // before the computer systems.
    if (any({"iphone", "android", "mobile", "pixel", "samsung", "xiaomi"}))
        return QStringLiteral("smartphone");
    if (any({"ipad", "tablet"}))
        return QStringLiteral("tablet");
    if (any({"mac"}))
        return QStringLiteral("laptop");
    if (any({"windows"}))
        return QStringLiteral("desktop_windows");
    if (any({"linux"}))
        return QStringLiteral("computer");
    return QStringLiteral("devices");
}

QString sessionPlaceText(const AppLocalizations &texts, const SessionEntity &session)
{
    QStringList parts;
    if (session.ip)
        parts << *session.ip;
    if (session.location)
        parts << *session.location;
    return parts.isEmpty() ? texts.ipUnknown() : parts.join(QStringLiteral(" · "));
}

QString sessionAgeText(const AppLocalizations &texts, const IsoDateTime &t, const QDateTime &now)
{
    // Whole units are cut, not rounded: 3599 seconds give 59 minutes and 7199 give 1 hour. A start
    // later than `now`, as with clocks that differ, is negative and reads as "just now".
    const qint64 seconds = (now.toMSecsSinceEpoch() - t.msSinceEpoch()) / 1000;
    if (seconds < 60)
        return texts.justNow();
    if (seconds < 3600)
        return texts.minutesAgo(seconds / 60);
    if (seconds < 86400)
        return texts.hoursAgo(seconds / 3600);
    if (seconds < 7 * 86400)
        return texts.daysAgo(seconds / 86400);
    // Like every other date of the client: in the machine's zone.
    return t.toQDateTime().toLocalTime().date().toString(QStringLiteral("dd.MM.yyyy"));
}

SessionListModel::SessionListModel(QObject *parent) : KeyedListModel(parent)
{
    connect(&Localization::instance(), &Localization::languageChanged, this, [this] {
        refreshRoles({TitleRole, PlaceRole, AgeRole});
    });
    connect(&MinuteTick::shared(), &MinuteTick::minutePassed, this,
            [this] { refreshRoles({AgeRole}); });
}

void SessionListModel::setBloc(SessionsBloc *bloc)
{
    if (m_bloc == bloc)
        return;
    // Without this the former bloc would go on triggering rebuilds here.
    if (m_bloc)
        disconnect(m_bloc, nullptr, this, nullptr);
    m_bloc = bloc;
    if (m_bloc)
        connect(m_bloc, &SessionsBloc::stateChanged, this, &SessionListModel::rebuild);
    // Shows the new bloc's list at once, without waiting for its next change; a null bloc empties
    // the rows.
    rebuild();
}

QStringList SessionListModel::otherIds() const
{
    QStringList ids;
    for (const SessionEntity &s : records()) {
        if (!s.isCurrent)
            ids << s.id;
    }
    return ids;
}

void SessionListModel::rebuild()
{
    // A reload keeps the rows shown until its answer is there.
    if (m_bloc && std::holds_alternative<SessionsLoading>(m_bloc->state()))
        return;
    std::vector<SessionEntity> rows;
    bool hasCurrent = false;
    if (m_bloc) {
        // Only the first session marked current is shown as such; further ones are not shown.
        for (const SessionEntity &s : m_bloc->sessions()) {
            if (s.isCurrent && !hasCurrent) {
                // hasCurrent() looks only at the front row, so the current session must go there.
                // Sessions A, B (current), C, D (current) become B, A, C.
                rows.insert(rows.begin(), s);
                hasCurrent = true;
            } else if (!s.isCurrent) {
                rows.push_back(s);
            }
        }
    }
    // The records must be in place before the signal, since the properties it announces are
    // computed from them.
    setRecords(std::move(rows));
    emit rowsChanged();
}

QVariant SessionListModel::roleData(const SessionEntity &s, int role) const
{
    const AppLocalizations &texts = Localization::instance().current();
    switch (role) {
    case SessionIdRole:
        return s.id;
    case TitleRole:
        return s.device ? *s.device : texts.unknownDevice();
    case IconRole:
        return sessionDeviceIcon(s.device);
    case PlaceRole:
        return sessionPlaceText(texts, s);
    case AgeRole:
        // The age counts from the session's start, not from its last activity.
        return sessionAgeText(texts, s.createdAt, Clock::instance().nowUtc());
    case IsCurrentRole:
        return s.isCurrent;
    default:
        return {};
    }
}

QHash<int, QByteArray> SessionListModel::roleNames() const
{
    return {{SessionIdRole, "sessionId"}, {TitleRole, "title"}, {IconRole, "deviceIcon"},
            {PlaceRole, "place"},         {AgeRole, "age"},     {IsCurrentRole, "isCurrent"}};
}

} // namespace orvel
