#pragma once

#include "core/utils/json.h"

#include <QByteArray>
#include <QString>
#include <QTest>
#include <functional>

namespace orvel::test {

// `base` with the keys of `patch` set; a patch value "$absent" removes the key. A patch that is
// not an object replaces the whole value.
inline Json patched(Json base, const QByteArray &patchText)
{
    const Json patch = Json::parse(patchText.toStdString());
    if (!patch.is_object())
        return patch;
    for (auto it = patch.begin(); it != patch.end(); ++it) {
        if (it->is_string() && it->get<std::string>() == "$absent")
            base.erase(it.key());
        else
            base[it.key()] = *it;
    }
    return base;
}

// The error text of `read`, or an empty string when it succeeds.
inline QString errorOf(const std::function<void()> &read)
{
    try {
        read();
    } catch (const JsonFormatError &e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

} // namespace orvel::test
