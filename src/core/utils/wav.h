#pragma once

#include <QByteArray>

namespace orvel {

// A playable WAV file around 16-bit mono PCM: the 44-byte RIFF header (little-endian) and
// the samples.
QByteArray makeWav(const QByteArray &pcm, int sampleRate);

} // namespace orvel
