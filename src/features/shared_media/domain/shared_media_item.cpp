/*
 * Reads media items from JSON and chooses which of their addresses to show. Reading goes from the
 * answer's list through fromJson to optionalText, which treats a missing key and null alike and
 * throws on another type. Only an unreadable time is forgiven.
 */
#include "features/shared_media/domain/shared_media_item.h"
#include "core/utils/json_integer.h"

namespace orvel {

namespace {

// Marked noreturn because callers go on to use the value right after the check that calls it.
[[noreturn]] void wrongType(const char *key, const char *expected)
{
    throw JsonFormatError(std::string("SharedMediaItem.") + key + ": expected " + expected);
}

std::optional<QString> optionalText(const Json &json, const char *key)
{
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        wrongType(key, "text");
    return toQString(it->get<std::string>());
}

// An empty text counts as absent: with medium "" and no small preview, gridImage() falls through
// to fileUrl.
QString firstOf(std::initializer_list<const std::optional<QString> *> candidates)
{
    for (const auto *c : candidates) {
        if (*c && !(*c)->isEmpty())
            return **c;
    }
    return {};
}

} // namespace

SharedMediaItem SharedMediaItem::fromJson(const Json &json)
{
    if (!json.is_object())
        throw JsonFormatError("SharedMediaItem: expected an object");
    SharedMediaItem item;
    // Another type has already thrown inside optionalText, so this refuses a missing or null id;
    // an empty text is accepted.
    const auto id = optionalText(json, "id");
    if (!id)
        wrongType("id", "text");
    item.id = *id;
    item.content = optionalText(json, "content");
    if (const auto sent = optionalText(json, "sentAt")) {
        // Two formats are tried in turn; text that neither can read leaves sentAt unset, so a set
        // sentAt is always a valid time.
        QDateTime at = QDateTime::fromString(*sent, Qt::ISODateWithMs);
        if (!at.isValid())
            at = QDateTime::fromString(*sent, Qt::ISODate);
        if (at.isValid())
            item.sentAt = at;
    }
    item.fileUrl = optionalText(json, "fileUrl");
    item.fileName = optionalText(json, "fileName");
    // Missing or null leaves the size unset, which differs from a size of 0; a value that
    // integerFromJson cannot turn into an integer fails the item.
    if (const auto it = json.find("fileSize"); it != json.end() && !it->is_null()) {
        const std::optional<qint64> size = integerFromJson(*it);
        if (!size)
            wrongType("fileSize", "integer");
        item.fileSize = *size;
    }
    item.fileType = optionalText(json, "fileType");
    item.thumbnailSmallUrl = optionalText(json, "thumbnailSmallUrl");
    item.thumbnailMediumUrl = optionalText(json, "thumbnailMediumUrl");
    item.thumbnailLargeUrl = optionalText(json, "thumbnailLargeUrl");
    return item;
}

QString SharedMediaItem::gridImage() const
{
    return firstOf({&thumbnailMediumUrl, &thumbnailSmallUrl, &fileUrl});
}

QString SharedMediaItem::fullImage() const
{
    return firstOf({&thumbnailLargeUrl, &fileUrl});
}

void readSharedMediaItems(const Json &answer, QList<SharedMediaItem> &out)
{
    if (!answer.is_object())
        throw JsonFormatError("media answer: expected an object");
    // The list itself is mandatory, unlike an item's optional fields: a missing or null "items"
    // throws, while an empty list adds nothing.
    const auto items = answer.find("items");
    if (items == answer.end() || !items->is_array())
        throw JsonFormatError("media answer.items: expected a list");
    // Appended one at a time, straight into `out`, so that items read before a throwing one stay
    // there.
    for (const Json &item : *items)
        out.append(SharedMediaItem::fromJson(item));
}

} // namespace orvel
