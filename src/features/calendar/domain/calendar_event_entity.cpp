#include "calendar_event_entity.h"

#include "core/storage/json_object_text.h"
#include "core/utils/json_equivalence.h"

namespace orvel {

namespace {

constexpr CalendarEventType kTypes[] = {CalendarEventType::call, CalendarEventType::event,
                                        CalendarEventType::task, CalendarEventType::reminder};

[[noreturn]] void fail(const char *field, const Json &value)
{
    throw JsonFormatError(std::string("CalendarEventEntity.") + field + ": unexpected "
                          + value.type_name());
}

const Json *present(const Json &j, const char *key)
{
    const auto it = j.find(key);
    return (it == j.end() || it->is_null()) ? nullptr : &*it;
}

QString requiredText(const Json &j, const char *key)
{
    const Json *v = present(j, key);
    if (!v || !v->is_string())
        fail(key, v ? *v : Json());
    return toQString(v->get<std::string>());
}

std::optional<QString> optionalText(const Json &j, const char *key)
{
    const Json *v = present(j, key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        fail(key, *v);
    return toQString(v->get<std::string>());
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

IsoDateTime requiredTime(const Json &j, const char *key)
{
    const Json *v = present(j, key);
    if (!v)
        fail(key, Json());
    return parseTime(key, *v);
}

std::optional<IsoDateTime> optionalTime(const Json &j, const char *key)
{
    const Json *v = present(j, key);
    return v ? std::optional(parseTime(key, *v)) : std::nullopt;
}

bool flag(const Json &j, const char *key)
{
    const Json *v = present(j, key);
    if (!v)
        return false;
    if (!v->is_boolean())
        fail(key, *v);
    return v->get<bool>();
}

QStringList texts(const Json &j, const char *key)
{
    const Json *v = present(j, key);
    QStringList out;
    if (!v)
        return out;
    if (!v->is_array())
        fail(key, *v);
    for (const Json &item : *v) {
        if (!item.is_string())
            fail(key, item);
        out.append(toQString(item.get<std::string>()));
    }
    return out;
}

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
    CalendarEventEntity e;
    e.id = requiredText(json, "id");
    e.userId = optionalText(json, "userId");
    e.title = requiredText(json, "title");
    e.description = optionalText(json, "description");
    if (const Json *t = present(json, "type")) {
        const auto type = t->is_string()
                              ? calendarEventTypeFromWire(toQString(t->get<std::string>()))
                              : std::nullopt;
        if (!type)
            fail("type", *t);
        e.type = *type;
    }
    e.startAt = requiredTime(json, "startAt");
    e.endAt = optionalTime(json, "endAt");
    e.allDay = flag(json, "allDay");
    e.reminderAt = optionalTime(json, "reminderAt");
    e.reminderSent = flag(json, "reminderSent");
    e.displayTime = optionalText(json, "displayTime");
    if (const Json *r = present(json, "recurrence")) {
        if (!r->is_object())
            fail("recurrence", *r);
        e.recurrence = *r;
    }
    e.contactIds = texts(json, "contactIds");
    e.createdBy = optionalText(json, "createdBy").value_or(QStringLiteral("MANUAL"));
    e.createdAt = requiredTime(json, "createdAt");
    e.updatedAt = requiredTime(json, "updatedAt");
    e.localPending = flag(json, "localPending");
    if (const Json *c = present(json, "conflictedWith")) {
        if (!c->is_object())
            fail("conflictedWith", *c);
        e.conflictedWith = *c;
    }
    return e;
}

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
        t ? j.text(key, t->toIsoString()) : j.null(key);
    };
    const auto optionalMap = [&j](const char *key, const std::optional<Json> &m) {
        m ? j.value(key, *m) : j.null(key);
    };
    j.text("id", id);
    optionalText("userId", userId);
    j.text("title", title);
    optionalText("description", description);
    j.text("type", calendarEventTypeWireName(type));
    j.text("startAt", startAt.toIsoString());
    optionalTime("endAt", endAt);
    j.flag("allDay", allDay);
    optionalTime("reminderAt", reminderAt);
    j.flag("reminderSent", reminderSent);
    optionalText("displayTime", displayTime);
    optionalMap("recurrence", recurrence);
    j.texts("contactIds", contactIds);
    j.text("createdBy", createdBy);
    j.text("createdAt", createdAt.toIsoString());
    j.text("updatedAt", updatedAt.toIsoString());
    j.flag("localPending", localPending);
    optionalMap("conflictedWith", conflictedWith);
    return j.take();
}

CalendarEventEntity CalendarEventEntity::fromServerJson(const Json &json)
{
    requireObject(json);
    CalendarEventEntity e;
    QString typeName = QStringLiteral("EVENT");
    if (const Json *t = present(json, "type"); t && t->is_string())
        typeName = toQString(t->get<std::string>());
    typeName = typeName.toUpper();
    e.type = CalendarEventType::event;
    for (CalendarEventType t : kTypes)
        if (calendarEventTypeWireName(t) == typeName) {
            e.type = t;
            break;
        }
    e.id = requiredText(json, "id");
    e.userId = optionalText(json, "userId");
    if (!e.userId)
        if (const Json *user = present(json, "user"); user && user->is_object())
            e.userId = stringAt(*user, "id");
    e.title = optionalText(json, "title").value_or(QString());
    e.description = optionalText(json, "description");
    e.displayTime = optionalText(json, "displayTime");
    e.startAt = requiredTime(json, "startAt");
    e.createdAt = requiredTime(json, "createdAt");
    e.updatedAt = requiredTime(json, "updatedAt");
    e.endAt = optionalTime(json, "endAt");
    e.reminderAt = optionalTime(json, "reminderAt");
    e.allDay = flag(json, "allDay");
    e.reminderSent = flag(json, "reminderSent");
    if (const Json *r = present(json, "recurrence"); r && r->is_object())
        e.recurrence = *r;
    e.contactIds = texts(json, "contactIds");
    e.createdBy = optionalText(json, "createdBy").value_or(QStringLiteral("MANUAL"));
    return e;
}

bool CalendarEventEntity::operator==(const CalendarEventEntity &o) const
{
    const auto sameMap = [](const std::optional<Json> &a, const std::optional<Json> &b) {
        return a.has_value() == b.has_value() && (!a || jsonDeepEqual(*a, *b));
    };
    return id == o.id && userId == o.userId && title == o.title && description == o.description
           && type == o.type && startAt == o.startAt && endAt == o.endAt && allDay == o.allDay
           && reminderAt == o.reminderAt && reminderSent == o.reminderSent
           && displayTime == o.displayTime && sameMap(recurrence, o.recurrence)
           && contactIds == o.contactIds && createdBy == o.createdBy
           && createdAt == o.createdAt && updatedAt == o.updatedAt
           && localPending == o.localPending && sameMap(conflictedWith, o.conflictedWith);
}

} // namespace orvel
