/*
 * Converts a calendar entry between its struct and its JSON forms, compares entries, and maps
 * types and times to the text the service uses. Both readers check for an object, gather its
 * members in one walk through Members, then pass each pointer to a small typed helper that throws
 * JsonFormatError on the wrong kind. fromJson rejects a bad "type" or "recurrence", while
 * fromServerJson falls back instead. toJson and toJsonText describe the same stored record and
 * must change together with fromJson; calendarEventServerJson builds a smaller body for the
 * service.
 */
#include "calendar_event_entity.h"

#include "core/storage/json_object_text.h"
#include "core/utils/json_equivalence.h"

namespace orvel {

namespace {

// Both lookups from text to type scan this list. An enumerator missing here could still be
// written, but fromJson would refuse to read it back and fromServerJson would turn it into an
// event.
constexpr CalendarEventType kTypes[] = {CalendarEventType::call, CalendarEventType::event,
                                        CalendarEventType::task, CalendarEventType::reminder};

// Reports the JSON kind, not the content: a missing required field reads "unexpected null", and a
// string that is no valid time reads "unexpected string".
[[noreturn]] void fail(const char *field, const Json &value)
{
    throw JsonFormatError(std::string("CalendarEventEntity.") + field + ": unexpected "
                          + value.type_name());
}

IsoDateTime parseTime(const char *key, const Json &v)
{
    if (!v.is_string())
        fail(key, v);
    const auto t = IsoDateTime::parseUtf8(v.get_ref<const std::string &>());
    if (!t)
        fail(key, v);
    return *t;
}

// The members a record reads, found in one walk over the object instead of a search (through
// every member of an ordered object) per field. A null member counts as absent.
struct Members
{
    // These point into the object given to the constructor, so that object must outlive this one
    // and stay unchanged. Null means the key was absent or held JSON null.
    const Json *id = nullptr, *userId = nullptr, *user = nullptr, *title = nullptr,
               *description = nullptr, *type = nullptr, *startAt = nullptr, *endAt = nullptr,
               *allDay = nullptr, *reminderAt = nullptr, *reminderSent = nullptr,
               *displayTime = nullptr, *recurrence = nullptr, *contactIds = nullptr,
               *createdBy = nullptr, *createdAt = nullptr, *updatedAt = nullptr,
               *localPending = nullptr, *conflictedWith = nullptr;

    // get_ref throws the library's own type error when the value is no object, so callers run
    // requireObject first to get a JsonFormatError.
    explicit Members(const Json &object)
    {
        for (const auto &[key, value] : object.get_ref<const Json::object_t &>())
            if (!value.is_null())
                if (const Json **slot = slotFor(key))
                    *slot = &value;
    }

private:
    // Switching on the length first leaves at most three string comparisons per key. A new key has
    // to go under its exact length, otherwise it is skipped and its field is read as absent.
    // Unknown keys return nullptr and are ignored.
    const Json **slotFor(std::string_view key)
    {
        switch (key.size()) {
        case 2: return key == "id" ? &id : nullptr;
        case 4: return key == "type" ? &type : key == "user" ? &user : nullptr;
        case 5: return key == "title" ? &title : key == "endAt" ? &endAt : nullptr;
        case 6: return key == "userId" ? &userId : key == "allDay" ? &allDay : nullptr;
        case 7: return key == "startAt" ? &startAt : nullptr;
        case 9:
            return key == "createdAt"   ? &createdAt
                   : key == "updatedAt" ? &updatedAt
                   : key == "createdBy" ? &createdBy
                                        : nullptr;
        case 10:
            return key == "reminderAt"   ? &reminderAt
                   : key == "recurrence" ? &recurrence
                   : key == "contactIds" ? &contactIds
                                         : nullptr;
        case 11:
            return key == "description" ? &description : key == "displayTime" ? &displayTime : nullptr;
        case 12: return key == "reminderSent" ? &reminderSent : key == "localPending" ? &localPending : nullptr;
        case 14: return key == "conflictedWith" ? &conflictedWith : nullptr;
        default: return nullptr;
        }
    }
};

QString requiredText(const Json *v, const char *key)
{
    // A missing member is passed on as a null value so that fail has a kind to name. An empty
    // string is accepted.
    if (!v || !v->is_string())
        fail(key, v ? *v : Json());
    return toQString(v->get_ref<const std::string &>());
}

// Only an absent or null member gives nullopt. An empty string stays a set value, which keeps
// "cleared" apart from "not given", and any other kind throws.
std::optional<QString> optionalText(const Json *v, const char *key)
{
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        fail(key, *v);
    return toQString(v->get_ref<const std::string &>());
}

IsoDateTime requiredTime(const Json *v, const char *key)
{
    if (!v)
        fail(key, Json());
    return parseTime(key, *v);
}

std::optional<IsoDateTime> optionalTime(const Json *v, const char *key)
{
    return v ? std::optional(parseTime(key, *v)) : std::nullopt;
}

bool flag(const Json *v, const char *key)
{
    if (!v)
        return false;
    if (!v->is_boolean())
        fail(key, *v);
    return v->get<bool>();
}

// One bad item rejects the whole list, including a null item, because Members drops nulls only at
// the top level. Order and duplicates are kept, and an absent list reads as empty.
QStringList texts(const Json *v, const char *key)
{
    QStringList out;
    if (!v)
        return out;
    if (!v->is_array())
        fail(key, *v);
    out.reserve(qsizetype(v->size()));
    for (const Json &item : *v) {
        if (!item.is_string())
            fail(key, item);
        out.append(toQString(item.get_ref<const std::string &>()));
    }
    return out;
}

// An unset time becomes an explicit null, so toJson keeps the key in the record.
Json optionalTimeJson(const std::optional<IsoDateTime> &t)
{
    return t ? Json(toStd(t->toIsoString())) : Json();
}

Json optionalTextJson(const std::optional<QString> &s)
{
    return s ? Json(toStd(*s)) : Json();
}

void requireObject(const Json &json)
{
    if (!json.is_object())
        throw JsonFormatError(std::string("CalendarEventEntity: expected an object, got ")
                              + json.type_name());
}

// calendarEventTypeWireName() as the bytes written into a stored record.
const char *wireName(CalendarEventType type)
{
    switch (type) {
    case CalendarEventType::call:
        return "CALL";
    case CalendarEventType::event:
        return "EVENT";
    case CalendarEventType::task:
        return "TASK";
    case CalendarEventType::reminder:
        return "REMINDER";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer. The texts
    // here must equal those of calendarEventTypeWireName, or toJsonText and toJson would store
    // different types.
    return "EVENT";
}

} // namespace

QString calendarEventTypeWireName(CalendarEventType type)
{
    switch (type) {
    case CalendarEventType::call:
        return QStringLiteral("CALL");
    case CalendarEventType::event:
        return QStringLiteral("EVENT");
    case CalendarEventType::task:
        return QStringLiteral("TASK");
    case CalendarEventType::reminder:
        return QStringLiteral("REMINDER");
    }
    return QStringLiteral("EVENT");
}

// The match is case-sensitive: "CALL" is found, "call" gives nullopt.
std::optional<CalendarEventType> calendarEventTypeFromWire(const QString &name)
{
    for (CalendarEventType t : kTypes)
        if (calendarEventTypeWireName(t) == name)
            return t;
    return std::nullopt;
}

CalendarEventEntity CalendarEventEntity::fromJson(const Json &json)
{
    requireObject(json);
    const Members m(json);
    CalendarEventEntity e;
    e.id = requiredText(m.id, "id");
    e.userId = optionalText(m.userId, "userId");
    e.title = requiredText(m.title, "title");
    e.description = optionalText(m.description, "description");
    // An absent type keeps the struct's default, event. A type that is present but not a string,
    // or not a known name, throws, so a stored record is never silently changed to another kind.
    if (const Json *t = m.type) {
        const auto type = t->is_string()
                              ? calendarEventTypeFromWire(toQString(t->get_ref<const std::string &>()))
                              : std::nullopt;
        if (!type)
            fail("type", *t);
        e.type = *type;
    }
    e.startAt = requiredTime(m.startAt, "startAt");
    e.endAt = optionalTime(m.endAt, "endAt");
    e.allDay = flag(m.allDay, "allDay");
    e.reminderAt = optionalTime(m.reminderAt, "reminderAt");
    e.reminderSent = flag(m.reminderSent, "reminderSent");
    e.displayTime = optionalText(m.displayTime, "displayTime");
    if (const Json *r = m.recurrence) {
        if (!r->is_object())
            fail("recurrence", *r);
        e.recurrence = *r;
    }
    e.contactIds = texts(m.contactIds, "contactIds");
    // Records without an author mark get the same default as a new entity.
    e.createdBy = optionalText(m.createdBy, "createdBy").value_or(QStringLiteral("MANUAL"));
    e.createdAt = requiredTime(m.createdAt, "createdAt");
    e.updatedAt = requiredTime(m.updatedAt, "updatedAt");
    e.localPending = flag(m.localPending, "localPending");
    // The service's copy is kept as raw JSON; only its being an object is checked here, so its
    // fields may still fail when it is parsed later.
    if (const Json *c = m.conflictedWith) {
        if (!c->is_object())
            fail("conflictedWith", *c);
        e.conflictedWith = *c;
    }
    return e;
}

// Unset optionals are written as null, which Members reads back as absent, so they return as
// unset.
Json CalendarEventEntity::toJson() const
{
    Json j = Json::object();
    j["id"] = toStd(id);
    j["userId"] = optionalTextJson(userId);
    j["title"] = toStd(title);
    j["description"] = optionalTextJson(description);
    j["type"] = toStd(calendarEventTypeWireName(type));
    j["startAt"] = toStd(startAt.toIsoString());
    j["endAt"] = optionalTimeJson(endAt);
    j["allDay"] = allDay;
    j["reminderAt"] = optionalTimeJson(reminderAt);
    j["reminderSent"] = reminderSent;
    j["displayTime"] = optionalTextJson(displayTime);
    j["recurrence"] = recurrence ? *recurrence : Json();
    Json ids = Json::array();
    for (const QString &c : contactIds)
        ids.push_back(toStd(c));
    j["contactIds"] = std::move(ids);
    j["createdBy"] = toStd(createdBy);
    j["createdAt"] = toStd(createdAt.toIsoString());
    j["updatedAt"] = toStd(updatedAt.toIsoString());
    j["localPending"] = localPending;
    j["conflictedWith"] = conflictedWith ? *conflictedWith : Json();
    return j;
}

std::string CalendarEventEntity::toJsonText() const
{
    // Member for member what toJson() builds, in its order.
    JsonObjectText j;
    const auto optionalText = [&j](const char *key, const std::optional<QString> &s) {
        s ? j.text(key, *s) : j.null(key);
    };
    const auto optionalTime = [&j](const char *key, const std::optional<IsoDateTime> &t) {
        t ? j.time(key, *t) : j.null(key);
    };
    const auto optionalMap = [&j](const char *key, const std::optional<Json> &m) {
        m ? j.value(key, *m) : j.null(key);
    };
    j.text("id", id);
    optionalText("userId", userId);
    j.text("title", title);
    optionalText("description", description);
    // Uses the plain character form of the name, which spares building a QString and converting it
    // for each record.
    j.text("type", std::string_view(wireName(type)));
    j.time("startAt", startAt);
    optionalTime("endAt", endAt);
    j.flag("allDay", allDay);
    optionalTime("reminderAt", reminderAt);
    j.flag("reminderSent", reminderSent);
    optionalText("displayTime", displayTime);
    optionalMap("recurrence", recurrence);
    j.texts("contactIds", contactIds);
    j.text("createdBy", createdBy);
    j.time("createdAt", createdAt);
    j.time("updatedAt", updatedAt);
    j.flag("localPending", localPending);
    optionalMap("conflictedWith", conflictedWith);
    return j.take();
}

// The local mark and the conflicting copy are not read even if the JSON holds them, so the result
// starts with both unset. Missing or malformed times still throw, as do wrong kinds in the text,
// flag and list fields.
CalendarEventEntity CalendarEventEntity::fromServerJson(const Json &json)
{
    requireObject(json);
    const Members m(json);
    CalendarEventEntity e;
    e.type = CalendarEventType::event;
    // Upper-casing first lets "call" match "CALL". An unknown name or a value that is no string
    // leaves the event type set above.
    if (const Json *t = m.type; t && t->is_string()) {
        const QString typeName = toQString(t->get_ref<const std::string &>()).toUpper();
        for (CalendarEventType type : kTypes)
            if (calendarEventTypeWireName(type) == typeName) {
                e.type = type;
                break;
            }
    }
    e.id = requiredText(m.id, "id");
    e.userId = optionalText(m.userId, "userId");
    // The nested owner is used only when "userId" is absent or null; a "userId" of another kind
    // has already thrown.
    if (!e.userId)
        if (const Json *user = m.user; user && user->is_object())
            e.userId = stringAt(*user, "id");
    // A missing or null title becomes empty text, but a title that is a number, for example, still
    // throws.
    e.title = optionalText(m.title, "title").value_or(QString());
    e.description = optionalText(m.description, "description");
    e.displayTime = optionalText(m.displayTime, "displayTime");
    e.startAt = requiredTime(m.startAt, "startAt");
    e.createdAt = requiredTime(m.createdAt, "createdAt");
    e.updatedAt = requiredTime(m.updatedAt, "updatedAt");
    e.endAt = optionalTime(m.endAt, "endAt");
    e.reminderAt = optionalTime(m.reminderAt, "reminderAt");
    e.allDay = flag(m.allDay, "allDay");
    e.reminderSent = flag(m.reminderSent, "reminderSent");
    // A rule that is no object is dropped here and the entry is kept, where fromJson would throw.
    if (const Json *r = m.recurrence; r && r->is_object())
        e.recurrence = *r;
    e.contactIds = texts(m.contactIds, "contactIds");
    e.createdBy = optionalText(m.createdBy, "createdBy").value_or(QStringLiteral("MANUAL"));
    return e;
}

bool CalendarEventEntity::operator==(const CalendarEventEntity &o) const
{
    // Presence is compared first. When both are unset, the !a test ends the check before either
    // optional is dereferenced.
    const auto sameMap = [](const std::optional<Json> &a, const std::optional<Json> &b) {
        return a.has_value() == b.has_value() && (!a || jsonDeepEqual(*a, *b));
    };
    // The pending mark and the conflicting copy take part, so two entries differing only in sync
    // state are unequal.
    return id == o.id && userId == o.userId && title == o.title && description == o.description
           && type == o.type && startAt == o.startAt && endAt == o.endAt && allDay == o.allDay
           && reminderAt == o.reminderAt && reminderSent == o.reminderSent
           && displayTime == o.displayTime && sameMap(recurrence, o.recurrence)
           && contactIds == o.contactIds && createdBy == o.createdBy
           && createdAt == o.createdAt && updatedAt == o.updatedAt
           && localPending == o.localPending && sameMap(conflictedWith, o.conflictedWith);
}

// The conversion to UTC has to come before formatting, because Qt writes the "Z" suffix only for a
// UTC time. A moment that is 11:30 at UTC+2 comes out as 09:30:00.000Z.
QString calendarUtcText(const IsoDateTime &time)
{
    return time.toQDateTime().toUTC().toString(Qt::ISODateWithMs);
}

// Unset optionals are left out instead of being sent as null, while a set but empty description is
// sent as "". The id, owner, creation and update times, sent flag and both sync fields are not
// part of the body.
Json calendarEventServerJson(const CalendarEventEntity &e)
{
    Json j = Json::object();
    j["title"] = toStd(e.title);
    if (e.description)
        j["description"] = toStd(*e.description);
    j["type"] = toStd(calendarEventTypeWireName(e.type));
    j["startAt"] = toStd(calendarUtcText(e.startAt));
    if (e.endAt)
        j["endAt"] = toStd(calendarUtcText(*e.endAt));
    j["allDay"] = e.allDay;
    if (e.reminderAt)
        j["reminderAt"] = toStd(calendarUtcText(*e.reminderAt));
    if (e.displayTime)
        j["displayTime"] = toStd(*e.displayTime);
    if (e.recurrence)
        j["recurrence"] = *e.recurrence;
    // Unlike the optionals, the list is sent even when empty, as [].
    Json ids = Json::array();
    for (const QString &id : e.contactIds)
        ids.push_back(toStd(id));
    j["contactIds"] = ids;
    j["createdBy"] = toStd(e.createdBy);
    return j;
}

} // namespace orvel
