/*
 * Checks how calendar events, notes and contacts are read from JSON and written back. Table rows
 * feed small JSON variants to the strict local reader or, for events and notes, also to the
 * forgiving service reader, and name the expected result or "unreadable". Further tests hold the
 * calendar entity to its written keys, its directly written text and its equality. They share two
 * starting points, a minimal JSON event that leaves the defaults to the reader and a fully filled
 * entity whose values the equality rows rely on.
 */
#include "core/storage/json_text_record.h"
#include "unit/api/json_compare.h"
#include "features/calendar/domain/calendar_event_entity.h"
#include "features/contacts/domain/contact_item_entity.h"
#include "features/notes/domain/note_entity.h"
#include "support/fixed_time_zone.h"
#include "support/test_registry.h"

#include <QTest>
#include <functional>
#include <vector>

using namespace orvel;

// QTest keeps table cells as QVariant, so a function type needs this declaration before it can be
// a column. It must stand outside the namespaces and before the first use of the type.
Q_DECLARE_METATYPE(std::function<void(CalendarEventEntity &)>)

namespace {

// Type, userId, contactIds, createdBy and localPending are left out on purpose: the rows that
// expect a default pass this object unchanged. Adding one of those keys here would make such a row
// test nothing.
Json localEventJson()
{
    return Json{{"id", "e1"},
                {"title", "Standup"},
                {"startAt", "2026-01-05T09:00:00.000Z"},
                {"createdAt", "2026-01-01T00:00:00.000Z"},
                {"updatedAt", "2026-01-02T00:00:00.000Z"}};
}

// `base` with `patch`'s keys set (null values stay null: they test the null rules).
Json with(Json base, const Json &patch)
{
    // A patched key replaces the whole value and is not merged into it, so a row that patches
    // "user" supplies the complete nested object. The base is taken by value, which leaves the
    // shared one intact for the next row.
    for (auto it = patch.begin(); it != patch.end(); ++it)
        base[it.key()] = it.value();
    return base;
}

Json without(Json base, const char *key)
{
    base.erase(key);
    return base;
}

// Each field holds something other than an empty or default value: the flags are true, the type is
// call, the creator is ASSISTANT. A field lost in writing or reading therefore shows up as a
// difference. The equality rows also need startAt and reminderAt, and createdAt and updatedAt, to
// differ from each other.
CalendarEventEntity fullEvent()
{
    CalendarEventEntity e;
    e.id = QStringLiteral("e1");
    e.userId = QStringLiteral("u1");
    e.title = QStringLiteral("Review");
    e.description = QStringLiteral("notes");
    e.type = CalendarEventType::call;
    // Six fractional digits, as with the single microsecond in updatedAt below, would be lost by
    // any step that keeps only milliseconds.
    e.startAt = *IsoDateTime::parse(QStringLiteral("2026-03-01T09:30:00.123456Z"));
    e.endAt = *IsoDateTime::parse(QStringLiteral("2026-03-01T10:30:00Z"));
    e.allDay = true;
    e.reminderAt = *IsoDateTime::parse(QStringLiteral("2026-03-01T09:15:00Z"));
    e.reminderSent = true;
    e.displayTime = QStringLiteral("01.03 09:30");
    e.recurrence = Json{{"frequency", "weekly"}, {"interval", 1}};
    e.contactIds = {QStringLiteral("u2"), QStringLiteral("u3")};
    e.createdBy = QStringLiteral("ASSISTANT");
    e.createdAt = *IsoDateTime::parse(QStringLiteral("2026-01-01T00:00:00Z"));
    e.updatedAt = *IsoDateTime::parse(QStringLiteral("2026-01-02T00:00:00.000001Z"));
    e.localPending = true;
    e.conflictedWith = Json{{"id", "e1"}, {"title", "theirs"}};
    return e;
}

} // namespace

class TstLocalFirstEntities : public QObject
{
    Q_OBJECT
private slots:
    // The local form is strict, the service's form forgiving: a reader that mixes the two
    // rules lets a corrupt record into the calendar or drops a readable service event.
    void calendarForms_data()
    {
        QTest::addColumn<bool>("server");
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("expected"); // "unreadable" or key=value checks
        // The object is stored as text and parsed again in the test, so a row goes through the
        // real parser, and a failing row can show its input.
        const auto row = [](const char *name, bool server, const Json &j, const char *expected) {
            QTest::newRow(name) << server << dumpJson(j) << QString::fromLatin1(expected);
        };
        const Json base = localEventJson();
        // The type rows come in pairs. The local reader refuses an unknown or lower-case name,
        // while the service reader ignores case ("Task" gives TASK) and turns an unknown name into
        // EVENT.
        row("local MEETING", false, with(base, {{"type", "MEETING"}}), "unreadable");
        row("server MEETING", true, with(base, {{"type", "MEETING"}}), "type=EVENT");
        row("local lower-case type", false, with(base, {{"type", "task"}}), "unreadable");
        row("server reminder", true, with(base, {{"type", "reminder"}}), "type=REMINDER");
        row("server Task", true, with(base, {{"type", "Task"}}), "type=TASK");
        row("server no type", true, base, "type=EVENT");
        row("local no type", false, base, "type=EVENT");
        row("server user id", true, with(base, {{"user", {{"id", "u9"}}}}), "userId=u9");
        // With both forms present the flat userId is taken: u1, not the u9 nested under user.
        row("server userId wins", true, with(base, {{"userId", "u1"}, {"user", {{"id", "u9"}}}}),
            "userId=u1");
        // The expected text ends at the equals sign, so the value to match is an empty string: a
        // null title from the service becomes empty text, not null.
        row("server title null", true, with(base, {{"title", nullptr}}), "title=");
        row("local title null", false, with(base, {{"title", nullptr}}), "unreadable");
        row("server recurrence text", true, with(base, {{"recurrence", "weekly"}}), "recurrence=none");
        row("local recurrence text", false, with(base, {{"recurrence", "weekly"}}), "unreadable");
        row("local missing localPending", false, base, "localPending=false");
        row("local localPending not bool", false, with(base, {{"localPending", "yes"}}), "unreadable");
        // The inner braces build an array holding the number 1, so the list itself is valid and
        // only its element has the wrong type.
        row("local contact id not text", false, with(base, {{"contactIds", {1}}}), "unreadable");
        row("local createdBy default", false, base, "createdBy=MANUAL");
        // Even the forgiving reader has limits: without an id, an updatedAt or a readable start it
        // refuses the event instead of filling in a value.
        row("server missing updatedAt", true, without(base, "updatedAt"), "unreadable");
        row("server missing id", true, without(base, "id"), "unreadable");
        row("server start not a time", true, with(base, {{"startAt", "soon"}}), "unreadable");
        // localPending and conflictedWith describe this client's own state, so values sent under
        // those names must not get in. The flag is checked through the expected text, the copy by
        // the last check in calendarForms.
        row("server drops client fields", true,
            with(base, {{"localPending", true}, {"conflictedWith", {{"id", "x"}}}}),
            "localPending=false");
    }
    void calendarForms()
    {
        QFETCH(bool, server);
        QFETCH(QString, json);
        QFETCH(QString, expected);
        const Json j = *parseJson(json);
        // The optional stays empty when the reader throws, which is how "unreadable" is
        // recognised. Only JsonFormatError counts as a refusal; another exception is not swallowed
        // here.
        std::optional<CalendarEventEntity> e;
        try {
            e = server ? CalendarEventEntity::fromServerJson(j) : CalendarEventEntity::fromJson(j);
        } catch (const JsonFormatError &) {
        }
        if (expected == u"unreadable") {
            QVERIFY(!e);
            return;
        }
        QVERIFY(e);
        // The result is checked through its written form, so one row covers both reading and
        // writing.
        const Json written = e->toJson();
        // The text is split at the first equals sign: "userId=u9" gives the key userId and the
        // value u9, and "title=" gives an empty value.
        const QString key = expected.section(u'=', 0, 0);
        const QString value = expected.section(u'=', 1);
        // Indexing a const object requires the key to exist, so this line relies on toJson writing
        // a key even when its value is null.
        const Json &actual = written[toStd(key)];
        if (value == u"none")
            QVERIFY(actual.is_null());
        else if (actual.is_boolean())
            QCOMPARE(actual.get<bool>() ? QStringLiteral("true") : QStringLiteral("false"), value);
        else
            QCOMPARE(toQString(actual.get<std::string>()), value);
        if (server)
            QVERIFY(written["conflictedWith"].is_null());
    }

    // All 18 keys in order, null where empty: a reader of the store that expects the key
    // would otherwise fail on events written without an end or reminder.
    void calendarWritesEveryKey()
    {
        const Json j = CalendarEventEntity::fromJson(localEventJson()).toJson();
        QStringList keys;
        for (auto it = j.begin(); it != j.end(); ++it)
            keys << toQString(it.key());
        // The list comparison is sensitive to order, so a key that is moved, added or dropped in
        // toJson fails here.
        QCOMPARE(keys, QStringList({"id", "userId", "title", "description", "type", "startAt",
                                    "endAt", "allDay", "reminderAt", "reminderSent", "displayTime",
                                    "recurrence", "contactIds", "createdBy", "createdAt",
                                    "updatedAt", "localPending", "conflictedWith"}));
        for (const char *key : {"endAt", "reminderAt", "recurrence", "conflictedWith", "userId"})
            QVERIFY2(j[key].is_null(), key);
        // An event without contacts writes an empty array, unlike the null fields above, so a
        // reader can loop over it without a null check.
        QCOMPARE_JSON(j["contactIds"], Json::array());
    }

    // A stored event reads back equal, microseconds and a zoneless (local) time included.
    void calendarRoundTrip()
    {
        // The guard stays in scope to the end of the test, as the zoneless time below depends on
        // the local zone.
        test::FixedTimeZone zone;
        CalendarEventEntity e = fullEvent();
        QCOMPARE(CalendarEventEntity::fromJson(e.toJson()), e);
        // There is no trailing Z, so the time parses as local. The fraction is 250 microseconds,
        // less than one millisecond, so rounding to milliseconds would lose it entirely.
        e.startAt = *IsoDateTime::parse(QStringLiteral("2026-03-01T09:30:00.000250"));
        QVERIFY(!e.startAt.isUtc());
        const auto back = fromJsonTextValue<CalendarEventEntity>(toJsonTextValue(e));
        QVERIFY(back);
        QCOMPARE(*back, e);
        QCOMPARE(back->startAt.microsSinceEpoch(), e.startAt.microsSinceEpoch());
    }

    // The store's text is written without the tree: it must be the tree's text byte for byte
    // (escapes, non-ASCII, nested maps, nulls), or stores written before and after differ.
    void calendarStoredTextIsTheLocalForm()
    {
        test::FixedTimeZone zone;
        CalendarEventEntity tricky = fullEvent();
        // The title mixes the characters JSON must escape with ones it need not (the slash, 0x7f)
        // and with characters of two, three and four UTF-8 bytes. The last one is a surrogate pair
        // inside QString, so a writer that converts one code unit at a time would break it.
        tricky.title = QString::fromUtf8("q\"uote \\ back/slash \n\r\t\b\f \x01\x1f\x7f \u00e9\u6f22 \U0001F600");
        tricky.description = QString();
        // A null QString equals an empty one in Qt, so the null contact id can come back as empty
        // text and still compare equal.
        tricky.contactIds = {QString(), QStringLiteral("\"")};
        tricky.recurrence = Json{{"frequency", "we\"ekly\n"}, {"interval", 2.5}, {"until", nullptr}};
        tricky.startAt = *IsoDateTime::parse(QStringLiteral("2026-03-01T09:30:00.000250"));
        const CalendarEventEntity minimal = CalendarEventEntity::fromJson(localEventJson());
        // The minimal event takes the writer through its null and empty branches, the full one
        // through the filled ones.
        std::vector<CalendarEventEntity> events{fullEvent(), minimal, tricky};
        // Times are formatted straight to bytes for the years 1-9999 in UTC: the calendar's
        // edges (before 1970, leap days, centuries, the first and last years) and the years
        // left to the time's own text.
        for (const char *time : {"0001-01-01T00:00:00Z", "9999-12-31T23:59:59.999999Z",
                                 "1969-12-31T23:59:59.999999Z", "1970-01-01T00:00:00.000001Z",
                                 "1600-02-29T12:00:00Z", "1900-03-01T00:00:00Z",
                                 "2000-02-29T23:59:59.5Z", "2024-12-31T00:00:00.010Z",
                                 "-000001-06-01T00:00:00Z", "0000-01-01T00:00:00Z",
                                 "+010000-01-01T00:00:00Z"}) {
            const auto t = IsoDateTime::parse(QString::fromLatin1(time));
            QVERIFY2(t, time);
            CalendarEventEntity e = fullEvent();
            // The same time goes into a plain field and an optional one, so both ways of writing a
            // time meet the edge years.
            e.startAt = e.createdAt = *t;
            e.endAt = e.reminderAt = *t;
            events.push_back(e);
        }
        for (const CalendarEventEntity &e : events) {
            const std::string text = e.toJsonText();
            // Comparing bytes rather than parsed values catches differences a parser would hide,
            // such as another escape for the same character or a changed key order.
            QCOMPARE(QByteArray::fromStdString(text), QByteArray::fromStdString(e.toJson().dump()));
            // The text is wrapped as a JSON string value, the shape fromJsonTextValue takes, so
            // the directly written text is also proved readable.
            const auto back = fromJsonTextValue<CalendarEventEntity>(Json(text));
            QVERIFY(back);
            QCOMPARE(*back, e);
        }
    }

    // Equality must look at every field (deeply for the maps and the list), or a refresh
    // that skips unchanged events would skip a real change.
    void calendarEqualityCoversEveryField_data()
    {
        using Change = std::function<void(CalendarEventEntity &)>;
        // There is one row for each of the 18 keys that toJson writes. A new field on the entity
        // needs a value in fullEvent and a row here, or equality could ignore it unnoticed.
        QTest::addColumn<Change>("change");
        QTest::newRow("id") << Change([](auto &e) { e.id += u'x'; });
        QTest::newRow("userId") << Change([](auto &e) { e.userId.reset(); });
        QTest::newRow("title") << Change([](auto &e) { e.title += u'x'; });
        QTest::newRow("description") << Change([](auto &e) { e.description = QString(); });
        QTest::newRow("type") << Change([](auto &e) { e.type = CalendarEventType::task; });
        // Equality has to tell a time in local form from the same field in UTC form, and not
        // merely compare instants.
        QTest::newRow("startAt") << Change([](auto &e) { e.startAt = e.startAt.toLocal(); });
        QTest::newRow("endAt") << Change([](auto &e) { e.endAt.reset(); });
        QTest::newRow("allDay") << Change([](auto &e) { e.allDay = false; });
        QTest::newRow("reminderAt") << Change([](auto &e) { e.reminderAt = e.startAt; });
        QTest::newRow("reminderSent") << Change([](auto &e) { e.reminderSent = false; });
        QTest::newRow("displayTime") << Change([](auto &e) { e.displayTime.reset(); });
        // Only a value inside the map changes, from 1 to 2, so checking that both events have a
        // recurrence is not enough.
        QTest::newRow("recurrence") << Change([](auto &e) { (*e.recurrence)["interval"] = 2; });
        // The same two ids in another order count as a change; a comparison as sets would miss it.
        QTest::newRow("contactIds") << Change([](auto &e) { e.contactIds.swapItemsAt(0, 1); });
        QTest::newRow("createdBy") << Change([](auto &e) { e.createdBy = QStringLiteral("MANUAL"); });
        QTest::newRow("createdAt") << Change([](auto &e) { e.createdAt = e.updatedAt; });
        QTest::newRow("updatedAt") << Change([](auto &e) { e.updatedAt = e.createdAt; });
        QTest::newRow("localPending") << Change([](auto &e) { e.localPending = false; });
        QTest::newRow("conflictedWith")
            << Change([](auto &e) { (*e.conflictedWith)["title"] = "other"; });
    }
    void calendarEqualityCoversEveryField()
    {
        QFETCH(std::function<void(CalendarEventEntity &)>, change);
        CalendarEventEntity changed = fullEvent();
        change(changed);
        QVERIFY(!(changed == fullEvent()));
        // Key order of the maps does not matter.
        CalendarEventEntity reordered = fullEvent();
        // The interval is also written as 1.0 against 1, so numbers must compare by value and not
        // by their JSON type.
        reordered.recurrence = Json{{"interval", 1.0}, {"frequency", "weekly"}};
        QCOMPARE(reordered, fullEvent());
    }

    // Notes: the local form refuses an unknown source, the service's form reads it as manual.
    void noteForms_data()
    {
        QTest::addColumn<bool>("server");
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("expected"); // "unreadable" or "source/title"
        // The base has no source, so the rows that leave it out also show that both readers fall
        // back to manual.
        const Json base{{"id", "n1"},
                        {"title", "T"},
                        {"content", "C"},
                        {"createdAt", "2026-01-01T00:00:00Z"},
                        {"updatedAt", "2026-01-01T00:00:00Z"}};
        const auto row = [](const char *name, bool server, const Json &j, const char *expected) {
            QTest::newRow(name) << server << dumpJson(j) << QString::fromLatin1(expected);
        };
        row("local other source", false, with(base, {{"source", "VOICE"}}), "unreadable");
        row("server other source", true, with(base, {{"source", "VOICE"}}), "MANUAL/T");
        // Unlike the calendar type, the source is matched with its case: "assistant" is treated as
        // unknown and becomes MANUAL.
        row("server lower-case assistant", true, with(base, {{"source", "assistant"}}), "MANUAL/T");
        row("server ASSISTANT", true, with(base, {{"source", "ASSISTANT"}}), "ASSISTANT/T");
        row("server title null", true, with(base, {{"title", nullptr}}), "MANUAL/");
        row("local title null", false, with(base, {{"title", nullptr}}), "unreadable");
        row("local no source", false, base, "MANUAL/T");
        row("server no id", true, without(base, "id"), "unreadable");
    }
    void noteForms()
    {
        QFETCH(bool, server);
        QFETCH(QString, json);
        QFETCH(QString, expected);
        const Json j = *parseJson(json);
        std::optional<NoteEntity> n;
        try {
            n = server ? NoteEntity::fromServerJson(j) : NoteEntity::fromJson(j);
        } catch (const JsonFormatError &) {
        }
        if (expected == u"unreadable") {
            QVERIFY(!n);
            return;
        }
        QVERIFY(n);
        QCOMPARE(noteSourceWireName(n->source) + u'/' + n->title, expected);
        // What the forgiving reader accepts must also pass the strict local one, otherwise a note
        // taken from the service could be stored and then not read back.
        QCOMPARE(NoteEntity::fromJson(n->toJson()), *n);
    }

    // Contacts: statuses are lower-case wire names; a missing pending mark reads as false.
    void contactForms_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("expected"); // "unreadable" or "status/localPending"
        // There is no server column here, as contacts are tested through fromJson alone. The base
        // leaves out localPending for the row that expects false.
        const Json base{{"userId", "u2"}, {"name", "Bea"}, {"status", "accepted"}};
        QTest::newRow("ACCEPTED") << dumpJson(with(base, {{"status", "ACCEPTED"}})) << "unreadable";
        QTest::newRow("no status") << dumpJson(without(base, "status")) << "unreadable";
        QTest::newRow("name null") << dumpJson(with(base, {{"name", nullptr}})) << "unreadable";
        QTest::newRow("no localPending") << dumpJson(base) << "accepted/false";
        QTest::newRow("pending with time")
            << dumpJson(with(base, {{"status", "pending"},
                                    {"requestSentAt", "2026-01-01T10:00:00.5Z"},
                                    {"localPending", true}}))
            << "pending/true";
        // The time is optional, but one that is present and malformed refuses the whole contact
        // instead of being dropped.
        QTest::newRow("time not a time")
            << dumpJson(with(base, {{"requestSentAt", "yesterday"}})) << "unreadable";
    }
    void contactForms()
    {
        QFETCH(QString, json);
        QFETCH(QString, expected);
        std::optional<ContactItemEntity> c;
        try {
            c = ContactItemEntity::fromJson(*parseJson(json));
        } catch (const JsonFormatError &) {
        }
        if (expected == u"unreadable") {
            QVERIFY(!c);
            return;
        }
        QVERIFY(c);
        QCOMPARE(contactStatusWireName(c->status) + u'/'
                     + (c->localPending ? QStringLiteral("true") : QStringLiteral("false")),
                 expected);
        const Json written = c->toJson();
        // Nine keys are written even when the input had only three, so empty fields are not left
        // out. Adding a field to the written contact means changing this number.
        QCOMPARE(int(written.size()), 9);
        QCOMPARE(ContactItemEntity::fromJson(written), *c);
    }
};

ORVEL_TEST(TstLocalFirstEntities)
#include "tst_local_first_entities.moc"
