/*
 * Describes four directory structs as field tables and lets ORVEL_JSON_RECORD generate their
 * reading, writing, printing and hashing. The tables decide which keys may be absent and the order
 * in which keys are written.
 */
#include "directory_records.h"

#include "json_rules.h"

namespace orvel {

namespace {

#define REQ(name) ORVEL_REQUIRED(GroupMemberEntity, name)
#define OPT(name) ORVEL_FIELD(GroupMemberEntity, name)
constexpr auto kGroupMemberFields =
    std::make_tuple(REQ(id), REQ(userId), REQ(role), OPT(firstName), OPT(lastName), OPT(username),
                    OPT(avatarUrl), OPT(joinedAt));
#undef REQ
#undef OPT

#define REQ(name) ORVEL_REQUIRED(UserSearchEntity, name)
#define OPT(name) ORVEL_FIELD(UserSearchEntity, name)
// A hit without an email is rejected with an error, while a missing username just stays absent.
constexpr auto kUserSearchFields = std::make_tuple(REQ(id), OPT(username), OPT(firstName),
                                                   OPT(lastName), REQ(email), OPT(avatarUrl));
#undef REQ
#undef OPT

#define REQ(name) ORVEL_REQUIRED(ChannelSummary, name)
#define OPT(name) ORVEL_FIELD(ChannelSummary, name)
// The last two are plain values, not optionals, so an absent or null key leaves the struct's 0 and
// false.
constexpr auto kChannelSummaryFields = std::make_tuple(
    REQ(id), OPT(name), OPT(description), OPT(avatarUrl), OPT(subscribersCount), OPT(isSubscribed));
#undef REQ
#undef OPT

#define REQ(name) ORVEL_REQUIRED(ChannelDetails, name)
#define OPT(name) ORVEL_FIELD(ChannelDetails, name)
// Repeats the summary's fields in a table of its own, so a change to a shared field has to be made
// in both.
constexpr auto kChannelDetailsFields =
    std::make_tuple(REQ(id), OPT(name), OPT(description), OPT(avatarUrl), OPT(subscribersCount),
                    OPT(isSubscribed), OPT(myRole), OPT(publicUsername));
#undef REQ
#undef OPT

} // namespace

ORVEL_JSON_RECORD(GroupMemberEntity, kGroupMemberFields)
ORVEL_JSON_RECORD(UserSearchEntity, kUserSearchFields)
ORVEL_JSON_RECORD(ChannelSummary, kChannelSummaryFields)
ORVEL_JSON_RECORD(ChannelDetails, kChannelDetailsFields)

} // namespace orvel
