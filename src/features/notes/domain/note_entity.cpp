/*
 * Converts notes to and from JSON and compares them. The local form is read strictly and is the
 * one toJson writes; the service's form is read more leniently for texts and source, yet both
 * require an id and two valid times. Shared helpers fetch and check each field and throw on a
 * mismatch, so a half-read note is never returned.
 */
#include "note_entity.h"

#include "core/utils/json_equivalence.h"

namespace orvel {

namespace {

// Reports the JSON type and not the value, which keeps note text out of the message: a title of 5
// gives "NoteEntity.title: unexpected number".
[[noreturn]] void fail(const char *field, const Json &value)
{
    throw JsonFormatError(std::string("NoteEntity.") + field + ": unexpected " + value.type_name());
}

// A missing key and an explicit null look the same to callers. The pointer refers into `j`, so it
// is valid only while `j` lives unchanged.
const Json *present(const Json &j, const char *key)
{
    const auto it = j.find(key);
    return (it == j.end() || it->is_null()) ? nullptr : &*it;
}

// nullIsEmpty forgives only a missing or null field; a value of another type, such as a number,
// still throws.
QString text(const Json &j, const char *key, bool nullIsEmpty)
{
    const Json *v = present(j, key);
    if (!v) {
        if (nullIsEmpty)
            return {};
        fail(key, Json());
    }
    if (!v->is_string())
        fail(key, *v);
    return toQString(v->get<std::string>());
}

// A string that does not parse as a time fails like a wrong type does, and the message then says
// "unexpected string".
IsoDateTime time(const Json &j, const char *key)
{
    const Json *v = present(j, key);
    if (!v || !v->is_string())
        fail(key, v ? *v : Json());
    const auto t = IsoDateTime::parse(toQString(v->get<std::string>()));
    if (!t)
        fail(key, *v);
    return *t;
}

void requireObject(const Json &json)
{
    if (!json.is_object())
        throw JsonFormatError(std::string("NoteEntity: expected an object, got ") + json.type_name());
}

} // namespace

// These exact words are both stored locally and sent to the service; fromJson rejects others, so
// changing one makes notes already stored with it unreadable.
QString noteSourceWireName(NoteSource source)
{
    return source == NoteSource::assistant ? QStringLiteral("ASSISTANT") : QStringLiteral("MANUAL");
}

NoteEntity NoteEntity::fromJson(const Json &json)
{
    requireObject(json);
    NoteEntity n;
    n.id = text(json, "id", false);
    n.title = text(json, "title", false);
    n.content = text(json, "content", false);
    // The source, pending mark and conflicting copy may be absent and then keep their defaults,
    // but a present value of the wrong kind throws.
    if (const Json *s = present(json, "source")) {
        if (*s == "MANUAL")
            n.source = NoteSource::manual;
        else if (*s == "ASSISTANT")
            n.source = NoteSource::assistant;
        else
            fail("source", *s);
    }
    n.createdAt = time(json, "createdAt");
    n.updatedAt = time(json, "updatedAt");
    if (const Json *p = present(json, "localPending")) {
        if (!p->is_boolean())
            fail("localPending", *p);
        n.localPending = p->get<bool>();
    }
    if (const Json *c = present(json, "conflictedWith")) {
        if (!c->is_object())
            fail("conflictedWith", *c);
        n.conflictedWith = *c;
    }
    return n;
}

Json NoteEntity::toJson() const
{
    Json j = Json::object();
    j["id"] = toStd(id);
    j["title"] = toStd(title);
    j["content"] = toStd(content);
    j["source"] = toStd(noteSourceWireName(source));
    j["createdAt"] = toStd(createdAt.toIsoString());
    j["updatedAt"] = toStd(updatedAt.toIsoString());
    j["localPending"] = localPending;
    // Without a conflict this writes null, which fromJson reads as absent, so the note survives
    // the round trip.
    j["conflictedWith"] = conflictedWith ? *conflictedWith : Json();
    return j;
}

// The pending mark and conflicting copy belong to this client, so they keep their defaults here
// even if the JSON has such keys.
NoteEntity NoteEntity::fromServerJson(const Json &json)
{
    requireObject(json);
    NoteEntity n;
    n.id = text(json, "id", false);
    n.title = text(json, "title", true);
    n.content = text(json, "content", true);
    const Json *s = present(json, "source");
    n.source = (s && *s == "ASSISTANT") ? NoteSource::assistant : NoteSource::manual;
    n.createdAt = time(json, "createdAt");
    n.updatedAt = time(json, "updatedAt");
    return n;
}

bool NoteEntity::operator==(const NoteEntity &o) const
{
    // Once both sides are known to have a copy or both to lack one, testing only this side below
    // is enough before dereferencing the other.
    if (conflictedWith.has_value() != o.conflictedWith.has_value())
        return false;
    return id == o.id && title == o.title && content == o.content && source == o.source
           && createdAt == o.createdAt && updatedAt == o.updatedAt
           && localPending == o.localPending
           && (!conflictedWith || jsonDeepEqual(*conflictedWith, *o.conflictedWith));
}

} // namespace orvel
