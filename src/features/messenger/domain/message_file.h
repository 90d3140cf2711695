#pragma once

#include <QString>
#include <optional>

// The fields that carry a message's file, each optional, in the order every record with one keeps
// them: the message itself, the state holder's send event, the message handed to the repository
// and to the service, and the queue's copy of an unsent one. They are declared and handed on
// from this one list, so a field added here reaches every record and every hand-over.
#define ORVEL_MESSAGE_FILE_FIELDS(FIELD)                                                            \
    FIELD(QString, fileUrl)                                                                        \
    FIELD(QString, fileName)                                                                       \
    FIELD(qint64, fileSize)                                                                        \
    FIELD(QString, fileType)                                                                       \
    FIELD(QString, s3Key)                                                                          \
    FIELD(QString, thumbnailSmallUrl)                                                              \
    FIELD(QString, thumbnailMediumUrl)                                                             \
    FIELD(QString, thumbnailLargeUrl)                                                              \
    FIELD(QString, fileRecordId)

// The file fields as members of a record, each empty at first.
#define ORVEL_MESSAGE_FILE_MEMBER(type, name) std::optional<type> name{};
#define ORVEL_MESSAGE_FILE_MEMBERS ORVEL_MESSAGE_FILE_FIELDS(ORVEL_MESSAGE_FILE_MEMBER)

namespace orvel {

// Hands the file fields of one record on to another.
template <class From, class To> void copyMessageFile(const From &from, To &to)
{
#define ORVEL_MESSAGE_FILE_COPY(type, name) to.name = from.name;
    ORVEL_MESSAGE_FILE_FIELDS(ORVEL_MESSAGE_FILE_COPY)
#undef ORVEL_MESSAGE_FILE_COPY
}

} // namespace orvel
