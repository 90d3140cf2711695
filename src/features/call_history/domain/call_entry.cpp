/*
 * Turns service entries and mesh call records into one list of calls, newest first. The two
 * parsers treat bad input differently: a service entry with a wrongly typed field can throw
 * JsonFormatError, while an unusable mesh record comes back as nothing. mergeEntries() takes both
 * kinds already parsed, converts each mesh record through a display row and a peer lookup, and
 * sorts the result.
 */
#include "call_entry.h"

#include "core/utils/iso_date_time.h"
#include "core/utils/json_integer.h"
#include "core/utils/outside_text.h"

#include <QByteArray>
#include <algorithm>

namespace orvel {

namespace {

const QString kUnknown = QStringLiteral("Неизвестный");

// Builds messages such as "call history entry.durationSec: not an integer". Mesh records use the
// same helpers, but their parser catches the exception.
[[noreturn]] void fail(const char *key, const char *what)
{
    throw JsonFormatError(std::string("call history entry.") + key + ": " + what);
}

// The value of a key; a present null counts as absent.
const Json *present(const Json &json, const char *key)
{
    // The returned pointer refers into the given object, so it is valid only while that object
    // lives unchanged.
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return nullptr;
    return &*it;
}

std::optional<QString> text(const Json &json, const char *key)
{
    const Json *v = present(json, key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        fail(key, "not a text");
    return toQString(v->get<std::string>());
}

std::optional<bool> flag(const Json &json, const char *key)
{
    const Json *v = present(json, key);
    if (!v)
        return std::nullopt;
    if (!v->is_boolean())
        fail(key, "not a boolean");
    return v->get<bool>();
}

std::optional<QDateTime> timeAt(const Json &json, const char *key)
{
    const Json *v = present(json, key);
    if (!v)
        return std::nullopt;
    // An integer is read as milliseconds since 1970 in UTC, so 0 is midnight on 1 January 1970;
    // text is read as an ISO time. Any other value gives no time instead of throwing, unlike
    // text() and flag().
    if (const std::optional<qint64> ms = integerFromJson(*v))
        return QDateTime::fromMSecsSinceEpoch(*ms, Qt::UTC);
    if (v->is_string()) {
        if (const auto parsed = IsoDateTime::parse(toQString(v->get<std::string>())))
            return parsed->toQDateTime();
    }
    return std::nullopt;
}

QString shortKey(const QString &base64)
{
    // Shows the first four bytes as eight hex digits: "AQIDBAUG" decodes to 01 02 03 04 05 06 and
    // gives "01020304". Text that does not decode strictly is cut to its first eight characters
    // instead.
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    bool ascii = true;
    for (QChar c : base64)
        ascii = ascii && c.unicode() < 128;
    if (decoded && ascii)
        return QString::fromLatin1(decoded.decoded.left(4).toHex());
    return base64.left(8);
}

} // namespace

// The time passed as now replaces a start that is absent or unreadable, and knownName may be
// empty. Fields are checked even where their value is not used, so a wrong type there still
// rejects the entry.
CallEntry CallEntry::fromJson(const Json &json, const QDateTime &now, const KnownName &knownName)
{
    if (!json.is_object())
        throw JsonFormatError("call history entry: not an object");
    CallEntry entry;
    entry.id = text(json, "id").value_or(QString());
    entry.withAi = flag(json, "withAi").value_or(false);
    entry.isMissed = flag(json, "isMissed").value_or(false);
    (void)flag(json, "isOutgoing"); // checked, not kept
    if (const Json *d = present(json, "durationSec")) {
        const std::optional<qint64> seconds = integerFromJson(*d);
        if (!seconds)
            fail("durationSec", "not an integer");
        entry.durationSec = *seconds;
    }
    entry.conversationId = text(json, "conversationId");

    QList<Json> participants;
    if (const Json *p = present(json, "participants")) {
        if (!p->is_array())
            fail("participants", "not a list");
        for (const Json &element : *p) {
            if (!element.is_object())
                fail("participants", "element not an object");
            (void)text(element, "userId");
            (void)text(element, "displayName");
            (void)text(element, "avatarUrl");
            participants << element;
        }
    }
    // Only an assistant call without participants gets the fixed title. With participants it is
    // named after them, like any other call.
    if (entry.withAi && participants.isEmpty()) {
        entry.title = QStringLiteral("AI-ассистент");
    } else {
        QStringList names;
        for (const Json &p : participants) {
            QString name = shownName(text(p, "displayName").value_or(QString()));
            // A service that does not know the name answers the id ("u-long"); the chat
            // with that person already shows their name.
            const QString userId = text(p, "userId").value_or(QString());
            // A name equal to the id stays when the lookup knows nothing better; only an empty one
            // becomes kUnknown.
            if ((name.isEmpty() || name == userId) && !userId.isEmpty() && knownName) {
                if (const QString known = shownName(knownName(userId)); !known.isEmpty())
                    name = known;
            }
            names << (name.isEmpty() ? kUnknown : name);
        }
        entry.title = names.join(QStringLiteral(", "));
        // Every participant adds a non-empty name, so the title is empty here only when there are
        // none.
        if (entry.title.isEmpty())
            entry.title = kUnknown;
        // The title lists everyone, but the avatar and user id are those of the first participant.
        if (!participants.isEmpty()) {
            entry.avatarUrl = text(participants.first(), "avatarUrl");
            entry.userId = text(participants.first(), "userId");
        }
    }

    if (const Json *summary = present(json, "meetingSummary")) {
        if (!summary->is_object())
            fail("meetingSummary", "not an object");
        entry.hasSummary = !text(*summary, "summary").value_or(QString()).isEmpty();
        entry.hasRecording = !text(*summary, "recordingUrl").value_or(QString()).isEmpty();
    }
    entry.aiTwinSummary = text(json, "aiTwinSummary");
    // A transcript that is not a list is ignored, and turns that are not objects are dropped. An
    // empty list still sets the field, which keeps it distinct from an absent transcript.
    if (const Json *t = present(json, "aiTwinTranscript"); t && t->is_array()) {
        QList<Json> turns;
        for (const Json &turn : *t)
            if (turn.is_object())
                turns << turn;
        entry.aiTwinTranscript = turns;
    }

    const Json *started = present(json, "startedAt");
    std::optional<IsoDateTime> parsed;
    // Text that does not parse falls back to now, while a value of another type throws. An entry
    // without a usable start therefore sorts near the top.
    if (started && started->is_string())
        parsed = IsoDateTime::parse(toQString(started->get<std::string>()));
    else if (started)
        fail("startedAt", "not a text");
    entry.startedAt = parsed ? parsed->toQDateTime() : now;
    return entry;
}

std::optional<MeshCallRecord> MeshCallRecord::fromJson(const Json &json)
{
    if (!json.is_object())
        return std::nullopt;
    try {
        MeshCallRecord r;
        const Json *id = present(json, "callId");
        const Json *key = present(json, "peerDevicePkBase64");
        const auto started = timeAt(json, "startedAt");
        // The lower bound of 0 keeps the later cast to an unsigned number from wrapping a negative
        // id into a huge one.
        const std::optional<qint64> callId =
            id ? integerFromJson(*id, {.min = 0}) : std::nullopt;
        // Id, device key and start time are required. An unreadable duration merely keeps its
        // default.
        if (!callId || !key || !key->is_string() || !started)
            return std::nullopt;
        r.callId = quint64(*callId);
        r.peerDevicePkBase64 = toQString(key->get<std::string>());
        r.peerUserId = text(json, "peerUserId");
        r.peerName = text(json, "peerName");
        r.isOutgoing = flag(json, "isOutgoing").value_or(false);
        r.startedAt = *started;
        r.activatedAt = timeAt(json, "activatedAt");
        if (const Json *d = present(json, "durationSec"))
            r.durationSec = integerFromJson(*d).value_or(r.durationSec);
        r.endReason = text(json, "endReason").value_or(QString());
        return r;
    } catch (const JsonFormatError &) {
        // text() and flag() throw on a wrong type, so even a bad optional field, such as a numeric
        // peerName, discards the whole record.
        return std::nullopt;
    }
}

HistoryDisplayRow displayRowFromMesh(const MeshCallRecord &record)
{
    HistoryDisplayRow row;
    // The call id is written in hex: 255 gives "mesh-ff".
    row.id = QStringLiteral("mesh-") + QString::number(record.callId, 16);
    row.title = record.peerName && !record.peerName->isEmpty()
                    ? shownName(*record.peerName)
                    : QStringLiteral("Mesh-устройство ") + shortKey(record.peerDevicePkBase64);
    row.peerUserId = record.peerUserId;
    row.startedAt = record.startedAt;
    row.durationSec = record.durationSec;
    row.isOutgoing = record.isOutgoing;
    // A call that was activated is never missed, and one that was not counts only with one of
    // these two end reasons.
    row.isMissed = !record.activatedAt && (record.endReason == u"inviteTimeout" ||
                                           record.endReason == u"rejectedByCallee");
    return row;
}

QString MeshPeerLookup::nameOf(const QString &userId) const
{
    if (!directWith)
        return {};
    const std::optional<Direct> direct = directWith(userId);
    return direct ? direct->otherUserName : QString();
}

CallEntry callEntryFromMesh(const MeshCallRecord &record, const MeshPeerLookup &lookup)
{
    const HistoryDisplayRow row = displayRowFromMesh(record);
    CallEntry entry;
    entry.id = row.id;
    entry.title = row.title;
    entry.userId = row.peerUserId;
    // A user id stored in the record wins; the device key is resolved only when there is none.
    if (!entry.userId && lookup.userOfDevice)
        entry.userId = lookup.userOfDevice(record.peerDevicePkBase64);
    if (entry.userId && lookup.directWith) {
        if (const auto direct = lookup.directWith(*entry.userId)) {
            entry.avatarUrl = direct->otherUserAvatar;
            // The conversation's name replaces the recorded one unless it is empty, while its
            // avatar is taken either way.
            if (const QString name = shownName(direct->otherUserName); !name.isEmpty())
                entry.title = name;
        }
    }
    entry.startedAt = row.startedAt;
    entry.durationSec = row.durationSec;
    entry.isMissed = row.isMissed;
    entry.isMesh = true;
    return entry;
}

QList<CallEntry> mergeEntries(const QList<CallEntry> &server, const QList<MeshCallRecord> &mesh,
                              const MeshPeerLookup &lookup)
{
    QList<CallEntry> all = server;
    all.reserve(server.size() + mesh.size());
    for (const MeshCallRecord &record : mesh)
        all << callEntryFromMesh(record, lookup);
    // Stable, so calls with the same start keep their order, service entries before mesh ones. The
    // comparison must stay strict: with >= equal elements would each precede the other, which
    // std::stable_sort does not allow.
    std::stable_sort(all.begin(), all.end(), [](const CallEntry &a, const CallEntry &b) {
        return a.startedAt > b.startedAt;
    });
    return all;
}

} // namespace orvel
