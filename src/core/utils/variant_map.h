#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>

namespace orvel {

// The text at `key` of a map from QML or a route's arguments, or nullopt when it is absent or
// of another type (a number is not taken for its digits).
inline std::optional<QString> stringIn(const QVariantMap &map, const char *key)
{
    const QVariant value = map.value(QLatin1StringView(key));
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

} // namespace orvel
