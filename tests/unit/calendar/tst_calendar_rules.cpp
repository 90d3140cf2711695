/*
 * Checks the calendar's pure functions by passing in fixed values and comparing complete results:
 * month layout, grouping by day, room links inside descriptions, the editor's first values,
 * previews, conflict texts and invitation subtitles. Input times are written as local times and
 * converted to UTC before they enter an entity or JSON, so a function that forgot to convert back
 * would show a shifted day or hour. Slots ending in _data fill the table from which QtTest runs
 * the slot of the same name, once per row. No server, store or window takes part.
 */
#include "features/calendar/presentation/calendar_models.h"
#include "features/calendar/presentation/calendar_rules.h"
#include "features/notes/domain/note_entity.h"
#include "l10n/localization.h"
#include "support/fixed_time_zone.h"
#include "support/test_registry.h"

#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

// The host on which room links are recognised. editorStart_data spells the same host out in its
// JSON and expected texts, so a change here has to be made there too.
const QString kHost = QStringLiteral("id.orvelid.example");

// A QDateTime built without a zone is in the process's local zone, so the instant it stands for
// depends on the zone in force during the test.
QDateTime local(int y, int m, int d, int h, int min)
{
    return QDateTime(QDate(y, m, d), QTime(h, min));
}

QString iso(const QDateTime &t)
{
    return IsoDateTime::fromQDateTime(t.toUTC()).toIsoString();
}

// Sets just the id and the start; tests add an end, recurrence or texts where the case needs them.
CalendarEventEntity at(const QString &id, const QDateTime &start)
{
    CalendarEventEntity e;
    e.id = id;
    e.startAt = IsoDateTime::fromQDateTime(start.toUTC());
    return e;
}

} // namespace

// The pure rules of the calendar screen and its editor, in a zone other than UTC.
class TstCalendarRules : public QObject
{
    Q_OBJECT
    FixedTimeZone m_zone;

private slots:
    // Weeks start on Monday, so the blanks equal the weekday's distance from Monday. March 2026
    // starts on a Sunday: 6 blanks + 31 days = 37 cells, which need 6 rows of 7. February 2027
    // fills exactly 4 rows, the case where rounding up carelessly would add an empty fifth.
    void grid_data()
    {
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("month");
        QTest::addColumn<int>("blanks");
        QTest::addColumn<int>("rows");
        QTest::newRow("28-day February from Monday") << 2027 << 2 << 0 << 4;
        QTest::newRow("31 days from Sunday") << 2026 << 3 << 6 << 6;
        QTest::newRow("leap February from Thursday") << 2024 << 2 << 3 << 5;
    }
    void grid()
    {
        QFETCH(int, year);
        QFETCH(int, month);
        QFETCH(int, blanks);
        QFETCH(int, rows);
        const MonthGrid g = monthGrid(year, month);
        QCOMPARE(g.leadingBlanks, blanks);
        QCOMPARE(g.rows, rows);
        QCOMPARE(g.dayAt(0, blanks), 1);
        // The cell before day 1 is a blank and gives 0. Without blanks there is no such cell, so
        // column 0 is read again and must give 1.
        QCOMPARE(g.dayAt(0, blanks - 1 < 0 ? 0 : blanks - 1), blanks ? 0 : 1);
        // The largest number in the final row must be the month's last day. One row too many would
        // give 0 here, one too few a smaller day.
        int last = 0;
        for (int c = 0; c < 7; ++c)
            last = std::max(last, g.dayAt(rows - 1, c));
        QCOMPARE(last, g.days);
    }

    // Entries sit on the local day of their start only: late starts, long and repeating ones.
    void dayPlacement()
    {
        // The two starts lie just either side of a local midnight, so a zone offset of an hour in
        // either direction gives one of them another date in UTC. Grouping by the UTC date would
        // therefore fail.
        CalendarEventEntity late = at(QStringLiteral("late"), local(2026, 3, 10, 23, 30));
        late.endAt = IsoDateTime::fromQDateTime(local(2026, 3, 11, 9, 0).toUTC());
        CalendarEventEntity repeating = at(QStringLiteral("rep"), local(2026, 3, 11, 0, 10));
        repeating.recurrence = Json{{"frequency", "daily"}, {"interval", 1}};
        const auto byDay = eventsByLocalDay({late, repeating});
        // The values are indexes into the list passed in, not ids: 0 is the late entry, 1 the
        // repeating one. The late entry's end on the 11th must not add 0 to that day.
        QCOMPARE(byDay.value(QDate(2026, 3, 10)), QList<int>{0});
        QCOMPARE(byDay.value(QDate(2026, 3, 11)), QList<int>{1});
        QVERIFY(!byDay.contains(QDate(2026, 3, 12)));
    }

    void roomLinks()
    {
        const QString link = QStringLiteral("https://%1/room/abc-1").arg(kHost);
        // The link is found in the middle of a text and ends before the query, so the "?y" is not
        // part of the result.
        QCOMPARE(RoomLink::firstIn(QStringLiteral("x\n") + link + QStringLiteral("?y")), link);
        QVERIFY(!RoomLink::firstIn(QStringLiteral("https://evil.example/room/abc")));
        QVERIFY(!RoomLink::firstIn(QStringLiteral("http://%1/room/abc").arg(kHost)));
        // The known host must be the whole host name; having it as the beginning of a longer one
        // is not enough.
        QVERIFY(!RoomLink::firstIn(QStringLiteral("https://%1.evil.example/room/abc").arg(kHost)));
        // A link made from a code alone on the primary API host counts too.
        QVERIFY(RoomLink::firstIn(QStringLiteral("https://api.orvelid.example/room/q")));
        QCOMPARE(roomCodeFromLink(link), u"abc-1");
        // Taking out the link together with the line break before it joins "Agenda" directly to
        // the password line, with no empty line between them.
        QCOMPARE(RoomLink::stripAll(QStringLiteral("Agenda\n%1\nPassword: pw").arg(link)),
                 u"Agenda\nPassword: pw");
        // Every link goes, each with the one line break before it; other text stays.
        const QString second = QStringLiteral("https://%1/room/second").arg(kHost);
        QCOMPARE(RoomLink::stripAll(QStringLiteral("%1\nAgenda\n%2 and\n%1\n\nend").arg(link, second)),
                 u"Agenda and\n\nend");
        // The spaces left around removed links are trimmed, so a text of nothing but links becomes
        // empty.
        QCOMPARE(RoomLink::stripAll(QStringLiteral(" %1 %1 ").arg(link)), QString());
        // The password counts when both links are the same and a password exists; another room or
        // a missing password turns it off.
        QVERIFY(passwordAppliesToLocation(link, link, QStringLiteral("pw")));
        QVERIFY(!passwordAppliesToLocation(link, QStringLiteral("https://%1/room/other").arg(kHost),
                                           QStringLiteral("pw")));
        QVERIFY(!passwordAppliesToLocation(link, link, QString()));

        // Wraps a place in its labelled line. A call passes it too, but its link is expected bare,
        // without "Location: ".
        const auto line = [](const QString &l) { return QStringLiteral("Location: ") + l; };
        QCOMPARE(buildEventDescription(true, link, line, link, QStringLiteral("pw"),
                                       QStringLiteral("Password"), QStringLiteral("Agenda")),
                 QStringLiteral("Agenda\n%1\nPassword: pw").arg(link));
        QCOMPARE(buildEventDescription(false, QStringLiteral("Office"), line, std::nullopt,
                                       std::nullopt, QStringLiteral("Password"), QStringLiteral("Agenda")),
                 u"Agenda\nLocation: Office");
        QCOMPARE(buildEventDescription(false, QString(), line, std::nullopt, std::nullopt,
                                       QStringLiteral("Password"), QStringLiteral("Agenda")),
                 u"Agenda");
        // An opened event has no generated password: the link goes last, no second line.
        const QString reopened = RoomLink::stripAll(QStringLiteral("Agenda\n%1\nPassword: pw").arg(link));
        QCOMPARE(buildEventDescription(true, link, line, link, std::nullopt, QStringLiteral("Password"), reopened),
                 QStringLiteral("Agenda\nPassword: pw\n%1").arg(link));
    }

    // The editor's first values for new entries and stored events.
    void editorStart_data()
    {
        QTest::addColumn<QString>("map"); // JSON or empty for a new entry
        QTest::addColumn<QDateTime>("day");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("expected"); // date start-end reminder description|location
        const QDateTime now = local(2026, 5, 20, 23, 20);
        // The next full hour after 23:20 is the next day's midnight, not 23 hours back; a
        // later day that was picked keeps its date.
        QTest::newRow("new at 23:20") << QString() << now << now << "2026-05-21 00:00-01:00 -1 |";
        // The picked day is at 00:00, yet the start is 00:00 and not 01:00: the hour comes from
        // "now" (23:20), the date from the picked day.
        QTest::newRow("new at 23:20 on a picked later day")
            << QString() << local(2026, 5, 23, 0, 0) << now << "2026-05-23 00:00-01:00 -1 |";
        // The end is a time without a date, so one hour after 23:00 shows as 00:00.
        QTest::newRow("new at 22:59") << QString() << local(2026, 5, 20, 22, 59)
                                      << local(2026, 5, 20, 22, 59) << "2026-05-20 23:00-00:00 -1 |";
        // A past day is replaced by today, with the next full hour after 09:10.
        QTest::newRow("new on a past day")
            << QString() << local(2026, 5, 17, 9, 0) << local(2026, 5, 20, 9, 10)
            << "2026-05-20 10:00-11:00 -1 |";
        QTest::newRow("new on a future day")
            << QString() << local(2026, 5, 25, 9, 0) << local(2026, 5, 20, 9, 10)
            << "2026-05-25 10:00-11:00 -1 |";
        const QString start = iso(local(2026, 6, 1, 10, 0));
        // Builds a stored event whose reminder is an instant, as minutes before the 10:00 start:
        // 45 gives 09:15. There is no endAt, so the expected 11:00 is the default of one hour
        // after the start.
        const auto stored = [&start](int reminderMinutes) {
            Json m{{"id", "e"},
                   {"startAt", toStd(start)},
                   {"description",
                    "Agenda\nhttps://id.orvelid.example/room/abc-1\nhttps://id.orvelid.example/room/second"}};
            m["reminderAt"] = toStd(iso(local(2026, 6, 1, 10, 0).addSecs(-60 * reminderMinutes)));
            return dumpJson(m);
        };
        // Both links leave the description (one left behind would swap the location on each
        // save); the first is the location.
        const QString rest = QStringLiteral("2026-06-01 10:00-11:00 %1 Agenda|https://id.orvelid.example/room/abc-1");
        // A stored distance that the editor does not offer becomes a smaller one: 20 and 45 both
        // give 15, although 60 is closer to 45. Exactly 60 is kept.
        QTest::newRow("reminder 20") << stored(20) << now << now << rest.arg(15);
        QTest::newRow("reminder 45") << stored(45) << now << now << rest.arg(15);
        QTest::newRow("reminder 60") << stored(60) << now << now << rest.arg(60);
    }
    void editorStart()
    {
        QFETCH(QString, map);
        QFETCH(QDateTime, day);
        QFETCH(QDateTime, now);
        QFETCH(QString, expected);
        const std::optional<Json> m = map.isEmpty() ? std::nullopt : parseJson(map);
        // The qualified name is needed because this slot is also called editorStart and hides the
        // free function inside the class.
        const EditorStart s = orvel::editorStart(m, day, now);
        QCOMPARE(QStringLiteral("%1 %2-%3 %4 %5|%6")
                     .arg(s.date.toString(Qt::ISODate), s.startTime.toString(QStringLiteral("HH:mm")),
                          s.endTime.toString(QStringLiteral("HH:mm")))
                     .arg(s.reminderMinutes)
                     .arg(s.description, s.location),
                 expected);
    }

    // Card previews drop room links and both location prefixes; the conflict texts.
    void previews()
    {
        const QString link = QStringLiteral("https://%1/room/abc").arg(kHost);
        // A location line with nothing after its prefix disappears completely, so the preview is
        // empty.
        QCOMPARE(cardPreview(QStringLiteral("Место: \n") + link, QStringLiteral("Location: ")), QString());
        QCOMPARE(cardPreview(QStringLiteral("Talk\nLocation: Office\n") + link, QStringLiteral("Location: ")),
                 u"Talk\nOffice");
        // The Russian prefix is dropped although the English one is passed in, so an event written
        // under the other language still previews well.
        QCOMPARE(cardPreview(QStringLiteral("Talk\nМесто: Офис"), QStringLiteral("Location: ")),
                 u"Talk\nОфис");

        CalendarEventEntity e = at(QStringLiteral("e"), local(2026, 3, 10, 9, 5));
        e.title = QStringLiteral("mine");
        e.description = QStringLiteral("d");
        e.conflictedWith = Json{{"title", "theirs"}, {"startAt", toStd(iso(local(2026, 3, 11, 8, 0)))}};
        const NoteEntity note = conflictNote(e, QDateTime::currentDateTime());
        // The content is the local start with milliseconds, then the description on its own line.
        // The other copy has no description, so its content ends after the time, without a line
        // break.
        QCOMPARE(note.content, u"2026-03-10 09:05:00.000\nd");
        QCOMPARE(toQString((*note.conflictedWith)["content"]), u"2026-03-11 08:00:00.000");
        // A copy with an unreadable start still opens (the banner counts it): title and
        // description, no time.
        e.conflictedWith = Json{{"title", "theirs"}, {"startAt", "soon"}, {"description", "moved"}};
        const NoteEntity unreadable = conflictNote(e, QDateTime::currentDateTime());
        QCOMPARE(toQString((*unreadable.conflictedWith)["title"]), u"theirs");
        QCOMPARE(toQString((*unreadable.conflictedWith)["content"]), u"moved");
        QCOMPARE(unreadable.content, u"2026-03-10 09:05:00.000\nd");
    }

    // The invitation row's subtitle: names present, " · ", the local start.
    void invitationRows()
    {
        const Json full{{"id", "i"},
                        {"event", {{"title", "Sync"},
                                   {"startAt", toStd(iso(local(2026, 3, 10, 9, 5)))},
                                   {"user", {{"profile", {{"firstName", "Ann"}, {"lastName", ""}}}}}}}};
        // The empty last name leaves no extra space after "Ann"; the date is day.month. Without an
        // event both sides are empty and the separator alone remains.
        QCOMPARE(invitationRow(full).subtitle, u"Ann · 10.03 09:05");
        QCOMPARE(invitationRow(Json{{"id", "i"}}).subtitle, u" · ");
    }
};

ORVEL_TEST(TstCalendarRules)
#include "tst_calendar_rules.moc"
