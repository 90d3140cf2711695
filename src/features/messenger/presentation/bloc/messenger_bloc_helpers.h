#pragma once

// Small readers shared by the state holder's source files; not for other users.

#include "core/api/api_exception.h"
#include "core/utils/json.h"
#include "core/utils/json_integer.h"
#include "core/utils/overloaded.h"
#include "features/messenger/presentation/bloc/messenger_bloc.h"

#include <QList>
#include <QString>
#include <exception>
#include <optional>

namespace orvel::bloc_detail {

using orvel::Overloaded;

// The text form of a failure: ApiException's own, else what() as UTF-8.
inline QString errorText(const std::exception &e)
{
    if (const auto *api = dynamic_cast<const ApiException *>(&e))
        return api->toString();
    return QString::fromUtf8(e.what());
}

inline std::optional<bool> boolAt(const Json &json, const char *key)
{
    if (!json.is_object())
        return std::nullopt;
    const auto it = json.find(key);
    if (it == json.end() || !it->is_boolean())
        return std::nullopt;
    return it->get<bool>();
}

// An integer (not a fraction, not a flag) at `key`.
inline std::optional<qint64> integerAt(const Json &json, const char *key)
{
    if (!json.is_object())
        return std::nullopt;
    const auto it = json.find(key);
    if (it == json.end())
        return std::nullopt;
    return integerFromJson(*it);
}

inline const Json &member(const Json &object, const char *key)
{
    static const Json null;
    if (!object.is_object())
        return null;
    const auto it = object.find(key);
    return it == object.end() ? null : *it;
}

// A contact request or invitation still open: "status" "PENDING", or none.
inline bool isPendingRequest(const Json &entry)
{
    const Json &status = member(entry, "status");
    return status.is_null() || (status.is_string() && status.get<std::string>() == "PENDING");
}

inline qint64 pendingRequestCount(const QList<Json> &requests)
{
    qint64 count = 0;
    for (const Json &r : requests)
        count += isPendingRequest(r) ? 1 : 0;
    return count;
}

} // namespace orvel::bloc_detail

namespace orvel {

// The desktop notices the holder shows, out of its header so that it need not name the
// service there.
struct MessengerBloc::Notices
{
    DesktopNotificationsService &desktop;
};

} // namespace orvel
