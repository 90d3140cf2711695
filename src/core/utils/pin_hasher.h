#pragma once

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

namespace orvel {

// Turns a 4-digit PIN into the stored hash text and checks a PIN against it. The current form
// is "pbkdf2$<iterations>$<Base64 salt>$<Base64 key>" (PBKDF2-HMAC-SHA-256, 16-byte salt,
// 32-byte key); the legacy form is the lower-case hex SHA-256 of the PIN. Deriving a key takes
// tens of milliseconds, so the work is cut into slices that each end with a turn of the event
// loop: the caller's thread stays responsive while it waits.
class PinHasher
{
public:
    static constexpr int kIterations = 100000;
    static constexpr int kSaltBytes = 16;
    static constexpr int kKeyBytes = 32;
    // HMAC steps per event-loop turn: about a millisecond each.
    static constexpr int kStepsPerTurn = 2000;
    // A stored count above this is treated as damaged rather than run for minutes.
    static constexpr qint64 kMaxIterations = 10000000;

    static QCoro::Task<QString> hash(QString pin);
    static QCoro::Task<bool> verify(QString pin, QString stored);
    static bool needsRehash(const QString &stored);

    // One 32-byte PBKDF2-HMAC-SHA-256 block, computed `stepsPerTurn` HMAC steps at a time.
    static QCoro::Task<QByteArray> deriveKey(QByteArray password, QByteArray salt, int iterations,
                                             int stepsPerTurn = kStepsPerTurn);
};

} // namespace orvel
