#pragma once

#include "core/utils/json.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace orvel {

// One item shared in a conversation (a picture, video, document or a message with a link), as
// the conversation's media listing gives it.
struct SharedMediaItem
{
    QString id{};
    std::optional<QString> content{};
    // Read leniently: a text that is no time gives none.
    std::optional<QDateTime> sentAt{};
    std::optional<QString> fileUrl{};
    std::optional<QString> fileName{};
    std::optional<qint64> fileSize{};
    std::optional<QString> fileType{};
    std::optional<QString> thumbnailSmallUrl{};
    std::optional<QString> thumbnailMediumUrl{};
    std::optional<QString> thumbnailLargeUrl{};

    // Throws JsonFormatError naming the field: no text "id", or a key present with a value of
    // another type ("sentAt" must be a text, "fileSize" an integer, the others texts).
    static SharedMediaItem fromJson(const Json &json);
    bool operator==(const SharedMediaItem &) const = default;

    bool isVideo() const { return fileType == u"video"; }
    // The grid's picture: medium, else small preview, else the file; "" when none.
    QString gridImage() const;
    // The full-screen picture: the large preview, else the file; "" when none.
    QString fullImage() const;
};

// The items of one answer, in order. An item that cannot be read ends the reading: the ones
// before it are kept in `out` and the error is thrown on.
void readSharedMediaItems(const Json &answer, QList<SharedMediaItem> &out);

} // namespace orvel
