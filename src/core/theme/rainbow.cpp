/*
 * Picks one of seven fixed colours for a text from its hash, keeping no state between calls.
 */
#include "core/theme/rainbow.h"

#include "core/utils/text_hash.h"

namespace orvel {

namespace {
// Reordering these entries changes the colour of existing texts.
constexpr QRgb kPalette[7] = {0xFFFF0000, 0xFFFF8000, 0xFFFFFF00, 0xFF00FF00,
                              0xFF00BFFF, 0xFF0040FF, 0xFF8000FF};
}

int rainbowIndexFor(QStringView key)
{
    quint32 hash = oneAtATimeHash(key) & 0x3FFFFFFFu;
    if (hash == 0)
        hash = 1;
    return int(hash % 7);
}

QColor rainbowColorFor(QStringView key)
{
    return QColor::fromRgba(kPalette[rainbowIndexFor(key)]);
}

} // namespace orvel
