#pragma once

// Records of group members, user search hits and the channel directory.

#include "core/utils/iso_date_time.h"
#include "core/utils/json.h"

#include <QString>
#include <optional>

namespace orvel {

// A member of a group. `role` is "OWNER", "ADMIN", "MEMBER" (see member_role) or any other
// text the service sends, kept unchanged.
struct GroupMemberEntity
{
    QString id{};
    QString userId{};
    QString role{};
    std::optional<QString> firstName{};
    std::optional<QString> lastName{};
    std::optional<QString> username{};
    std::optional<QString> avatarUrl{};
    std::optional<IsoDateTime> joinedAt{};

    static GroupMemberEntity fromJson(const Json &json);
    Json toJson() const;
    QString toString() const;
    bool operator==(const GroupMemberEntity &) const = default;
};

// A user found by the user search.
struct UserSearchEntity
{
    QString id{};
    std::optional<QString> username{};
    std::optional<QString> firstName{};
    std::optional<QString> lastName{};
    QString email{};
    std::optional<QString> avatarUrl{};

    static UserSearchEntity fromJson(const Json &json);
    Json toJson() const;
    QString toString() const;
    bool operator==(const UserSearchEntity &) const = default;
};

// An entry of the channel directory. Unlike ConversationEntity, the counts default to 0 and
// false when the service leaves them out.
struct ChannelSummary
{
    QString id{};
    std::optional<QString> name{};
    std::optional<QString> description{};
    std::optional<QString> avatarUrl{};
    qint64 subscribersCount = 0;
    bool isSubscribed = false;

    static ChannelSummary fromJson(const Json &json);
    Json toJson() const;
    QString toString() const;
    bool operator==(const ChannelSummary &) const = default;
};

// One channel with the signed-in user's role in it.
struct ChannelDetails
{
    QString id{};
    std::optional<QString> name{};
    std::optional<QString> description{};
    std::optional<QString> avatarUrl{};
    qint64 subscribersCount = 0;
    bool isSubscribed = false;
    std::optional<QString> myRole{};
    std::optional<QString> publicUsername{};

    static ChannelDetails fromJson(const Json &json);
    Json toJson() const;
    QString toString() const;
    bool operator==(const ChannelDetails &) const = default;
};

size_t qHash(const GroupMemberEntity &value, size_t seed = 0);
size_t qHash(const UserSearchEntity &value, size_t seed = 0);
size_t qHash(const ChannelSummary &value, size_t seed = 0);
size_t qHash(const ChannelDetails &value, size_t seed = 0);

} // namespace orvel
