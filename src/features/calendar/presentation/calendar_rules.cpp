#include "calendar_rules.h"

#include "core/config/service_hosts.h"
#include "features/notes/domain/note_entity.h"

#include <QRegularExpression>

namespace orvel {

namespace {

constexpr qint64 kMicrosPerMinute = 60'000'000;

QStringList builtInHosts()
{
    const ServiceHosts hosts = ServiceHosts::builtIn();
    QStringList all = hosts.oauthHosts;
    for (const QString &h : hosts.webHosts)
        if (!all.contains(h))
            all << h;
    return all;
}

QStringList &hostList()
{
    static QStringList hosts = builtInHosts();
    return hosts;
}

// "https://<host>/room/<code>" for any accepted host; group 1 is the code.
QRegularExpression &linkPattern()
{
    static QRegularExpression pattern;
    static QStringList builtFor;
    if (pattern.pattern().isEmpty() || builtFor != hostList()) {
        QStringList escaped;
        for (const QString &h : hostList())
            escaped << QRegularExpression::escape(h);
        pattern = QRegularExpression(QStringLiteral("https://(?:%1)/room/([A-Za-z0-9_-]+)")
                                         .arg(escaped.join(u'|')),
                                     QRegularExpression::CaseInsensitiveOption);
        builtFor = hostList();
    }
    return pattern;
}

std::optional<IsoDateTime> timeAt(const Json &map, const char *key)
{
    const auto text = stringAt(map, key);
    return text ? IsoDateTime::parse(*text) : std::nullopt;
}

} // namespace

int MonthGrid::dayAt(int row, int column) const
{
    const int d = row * 7 + column - leadingBlanks + 1;
    return d < 1 || d > days ? 0 : d;
}

MonthGrid monthGrid(int year, int month)
{
    const QDate first(year, month, 1);
    MonthGrid g;
    g.days = first.daysInMonth();
    g.leadingBlanks = (first.dayOfWeek() - 1) % 7; // Monday 1 … Sunday 7
    g.rows = (g.leadingBlanks + g.days + 6) / 7;
    return g;
}

QHash<QDate, QList<int>> eventsByLocalDay(const QList<CalendarEventEntity> &events)
{
    QHash<QDate, QList<int>> byDay;
    byDay.reserve(events.size());
    for (int i = 0; i < events.size(); ++i)
        byDay[events[i].startAt.toQDateTime().toLocalTime().date()].append(i);
    return byDay;
}

namespace RoomLink {

void setHosts(QStringList hosts)
{
    for (QString &h : hosts)
        h = h.toLower();
    hostList() = hosts.isEmpty() ? builtInHosts() : hosts;
}

QStringList hosts()
{
    return hostList();
}

std::optional<QString> firstIn(const QString &text)
{
    const QRegularExpressionMatch m = linkPattern().match(text);
    return m.hasMatch() ? std::optional<QString>(m.captured(0)) : std::nullopt;
}

bool startsWithLink(const QString &text)
{
    const QRegularExpressionMatch m = linkPattern().match(
        text.trimmed(), 0, QRegularExpression::NormalMatch,
        QRegularExpression::AnchorAtOffsetMatchOption);
    return m.hasMatch();
}

QString stripAll(const QString &text)
{
    QString out;
    qsizetype kept = 0;
    QRegularExpressionMatchIterator it = linkPattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        qsizetype from = m.capturedStart(0);
        if (from > kept && text[from - 1] == u'\n')
            --from;
        out += QStringView(text).mid(kept, from - kept);
        kept = m.capturedEnd(0);
    }
    out += QStringView(text).mid(kept);
    return out.trimmed();
}

std::optional<QString> codeIn(const QString &text)
{
    static const QRegularExpression code(QStringLiteral("/room/([A-Za-z0-9_-]+)"));
    const QRegularExpressionMatch m = code.match(text);
    return m.hasMatch() ? std::optional<QString>(m.captured(1)) : std::nullopt;
}

QString linkForCode(const QString &apiBase, const QString &code)
{
    QString base = apiBase;
    while (base.endsWith(u'/'))
        base.chop(1);
    return base + QStringLiteral("/room/") + code;
}

} // namespace RoomLink

std::optional<QString> roomCodeFromLink(const QString &text)
{
    return RoomLink::codeIn(text);
}

bool passwordAppliesToLocation(const QString &location, const std::optional<QString> &link,
                               const std::optional<QString> &password)
{
    if (!password || password->isEmpty() || !link)
        return false;
    const auto mine = roomCodeFromLink(location);
    return mine && mine == roomCodeFromLink(*link);
}

QString buildEventDescription(bool isRoomLink, const QString &location,
                              const std::function<QString(const QString &)> &locationLine,
                              const std::optional<QString> &link,
                              const std::optional<QString> &password,
                              const QString &passwordLabel, const QString &description)
{
    if (location.isEmpty())
        return description;
    const auto below = [&description](const QString &line) {
        return description.isEmpty() ? line : description + u'\n' + line;
    };
    if (!isRoomLink)
        return below(locationLine(location));
    QString text = below(location);
    if (passwordAppliesToLocation(location, link, password))
        text += u'\n' + passwordLabel + QStringLiteral(": ") + *password;
    return text;
}

QString cardPreview(const QString &description, const QString &locationPrefix)
{
    QString text = description;
    for (;;) {
        const QRegularExpressionMatch m = linkPattern().match(text);
        if (!m.hasMatch())
            break;
        qsizetype from = m.capturedStart(0);
        if (from > 0 && text[from - 1] == u'\n')
            --from;
        text.remove(from, m.capturedEnd(0) - from);
    }
    // The Russian prefix is written by older clients whatever their language.
    text.remove(QStringLiteral("Место: "));
    if (!locationPrefix.isEmpty())
        text.remove(locationPrefix);
    return text.trimmed();
}

QString eventPreviewText(const IsoDateTime &start, const std::optional<QString> &description)
{
    const QDateTime local = start.toQDateTime().toLocalTime();
    QString text = local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    const int micros = int(((start.microsSinceEpoch() % 1000) + 1000) % 1000);
    if (micros != 0)
        text += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
    if (description)
        text += u'\n' + *description;
    return text;
}

EditorStart editorStart(const std::optional<Json> &eventMap, const QDateTime &initialDay,
                        const QDateTime &now)
{
    EditorStart s;
    const Json map = eventMap && eventMap->is_object() ? *eventMap : Json::object();
    s.title = stringAt(map, "title").value_or(QString());
    s.type = stringAt(map, "type").value_or(QStringLiteral("CALL"));
    const QString description = stringAt(map, "description").value_or(QString());
    s.link = RoomLink::firstIn(description);
    s.description = RoomLink::stripAll(description);
    s.location = s.link.value_or(QString());

    const auto start = timeAt(map, "startAt");
    if (start) {
        const QDateTime local = start->toQDateTime().toLocalTime();
        s.date = local.date();
        s.startTime = QTime(local.time().hour(), local.time().minute());
    } else {
        const QDateTime nowLocal = now.toLocalTime();
        s.date = initialDay < now ? nowLocal.date() : initialDay.toLocalTime().date();
        s.startTime = QTime((nowLocal.time().hour() + 1) % 24, 0);
        // The next full hour after 23:xx is midnight of the next day, not 23 hours back.
        if (nowLocal.time().hour() == 23 && s.date == nowLocal.date())
            s.date = s.date.addDays(1);
    }
    if (const auto end = timeAt(map, "endAt")) {
        const QTime t = end->toQDateTime().toLocalTime().time();
        s.endTime = QTime(t.hour(), t.minute());
    } else {
        s.endTime = QTime((s.startTime.hour() + 1) % 24, s.startTime.minute());
    }
    const auto reminder = timeAt(map, "reminderAt");
    if (reminder && start) {
        const qint64 minutes =
            (start->microsSinceEpoch() - reminder->microsSinceEpoch()) / kMicrosPerMinute;
        s.reminderMinutes = minutes == 15 || minutes == 30 || minutes == 60 ? int(minutes) : 15;
    }
    if (map.contains("recurrence") && map["recurrence"].is_object())
        s.frequency = stringAt(map["recurrence"], "frequency").value_or(QStringLiteral("none"));
    if (map.contains("contactIds") && map["contactIds"].is_array())
        for (const Json &id : map["contactIds"])
            if (id.is_string())
                s.participants << toQString(id.get<std::string>());
    if (map.contains("invites") && map["invites"].is_array()) {
        for (const Json &invite : map["invites"]) {
            if (!invite.is_object() || !invite.contains("user") || !invite["user"].is_object())
                continue;
            const auto user = stringAt(invite["user"], "id");
            if (user)
                s.inviteStatuses.insert(*user, stringAt(invite, "status").value_or(QStringLiteral("PENDING")));
        }
    }
    return s;
}

NoteEntity conflictNote(const CalendarEventEntity &event, const QDateTime &now)
{
    const Json server = event.conflictedWith && event.conflictedWith->is_object()
                            ? *event.conflictedWith
                            : Json::object();
    std::optional<IsoDateTime> serverStart = IsoDateTime::fromQDateTime(now);
    // A start that cannot be read is left out of the preview; the rest of the copy still
    // shows, so the conflict the banner counts can be opened and resolved.
    if (server.contains("startAt") && !server["startAt"].is_null())
        serverStart = timeAt(server, "startAt");
    NoteEntity note;
    note.id = event.id;
    note.title = event.title;
    note.content = eventPreviewText(event.startAt, event.description);
    note.source = NoteSource::manual;
    note.createdAt = event.createdAt;
    note.updatedAt = event.updatedAt;
    note.localPending = false;
    Json theirs = Json::object();
    theirs["title"] = toStd(stringAt(server, "title").value_or(QString()));
    const std::optional<QString> serverDescription = stringAt(server, "description");
    theirs["content"] = toStd(serverStart ? eventPreviewText(*serverStart, serverDescription)
                                          : serverDescription.value_or(QString()));
    note.conflictedWith = theirs;
    return note;
}

Json calendarEventMap(const CalendarEventEntity &e)
{
    const auto time = [](const std::optional<IsoDateTime> &t) {
        return t ? Json(toStd(t->toIsoString())) : Json();
    };
    Json m = Json::object();
    m["id"] = toStd(e.id);
    m["userId"] = e.userId ? Json(toStd(*e.userId)) : Json();
    m["title"] = toStd(e.title);
    m["description"] = e.description ? Json(toStd(*e.description)) : Json();
    m["type"] = toStd(calendarEventTypeWireName(e.type));
    m["startAt"] = toStd(e.startAt.toIsoString());
    m["endAt"] = time(e.endAt);
    m["allDay"] = e.allDay;
    m["reminderAt"] = time(e.reminderAt);
    m["displayTime"] = e.displayTime ? Json(toStd(*e.displayTime)) : Json();
    m["recurrence"] = e.recurrence ? *e.recurrence : Json();
    Json ids = Json::array();
    for (const QString &id : e.contactIds)
        ids.push_back(toStd(id));
    m["contactIds"] = ids;
    m["createdBy"] = toStd(e.createdBy);
    m["createdAt"] = toStd(e.createdAt.toIsoString());
    m["updatedAt"] = toStd(e.updatedAt.toIsoString());
    return m;
}

} // namespace orvel
