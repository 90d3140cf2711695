#pragma once

#include <QColor>
#include <QStringView>

namespace orvel {

// The seven ring and name colours: the same text gets the same colour on every run and device.
// Index = the 30-bit one-at-a-time hash of the UTF-16 units (0 counted as 1) modulo 7.
QColor rainbowColorFor(QStringView key);
int rainbowIndexFor(QStringView key);

} // namespace orvel
