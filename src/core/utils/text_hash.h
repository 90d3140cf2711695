#pragma once

#include <QStringView>

namespace orvel {

// A seedless 32-bit one-at-a-time hash over UTF-16 code units: the same text gives the same
// value on every run and device (unlike qHash), so colours and notification ids stay stable.
inline quint32 oneAtATimeHash(QStringView text)
{
    quint32 h = 0;
    for (const QChar c : text) {
        h += c.unicode();
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
}

} // namespace orvel
