/*
 * Turns a PIN into a stored text and checks a PIN against one. The text has the form
 * "pbkdf2$iterations$salt$key", with salt and key in base64, and verification takes the count and
 * salt from it, so a text made with another count can still be checked. Text without the prefix is
 * compared as a hex SHA-256 of the PIN, and needsRehash picks out that form. The key derivation is
 * a coroutine that works in slices and lets the event loop run between them.
 */
#include "pin_hasher.h"

#include <QCryptographicHash>
#include <QStringList>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <qcoro/qcorotimer.h>
#include <stdexcept>

namespace orvel {

namespace {

const QString kPrefix = QStringLiteral("pbkdf2$");

// An HMAC-SHA-256 keyed once and re-run with the same key for every step.
class Hmac
{
public:
    explicit Hmac(const QByteArray &key)
    {
        m_mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        m_ctx = m_mac ? EVP_MAC_CTX_new(m_mac) : nullptr;
        char digest[] = "SHA256";
        const OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
            OSSL_PARAM_construct_end()};
        // An empty key still needs a valid pointer.
        static const unsigned char kEmpty = 0;
        const auto *bytes =
            key.isEmpty() ? &kEmpty : reinterpret_cast<const unsigned char *>(key.constData());
        if (!m_ctx || EVP_MAC_init(m_ctx, bytes, size_t(key.size()), params) != 1)
            throw std::runtime_error("HMAC-SHA-256 unavailable");
    }
    ~Hmac()
    {
        EVP_MAC_CTX_free(m_ctx);
        EVP_MAC_free(m_mac);
    }
    // A copy would free the same OpenSSL handles twice.
    Hmac(const Hmac &) = delete;
    Hmac &operator=(const Hmac &) = delete;

    // out = HMAC(key, a || b); `out` holds 32 bytes.
    void run(const unsigned char *a, size_t aSize, const unsigned char *b, size_t bSize,
             unsigned char *out)
    {
        size_t written = 0;
        // A null key re-uses the key given at construction.
        if (EVP_MAC_init(m_ctx, nullptr, 0, nullptr) != 1 || EVP_MAC_update(m_ctx, a, aSize) != 1 ||
            (bSize > 0 && EVP_MAC_update(m_ctx, b, bSize) != 1) ||
            EVP_MAC_final(m_ctx, out, &written, PinHasher::kKeyBytes) != 1 ||
            written != size_t(PinHasher::kKeyBytes))
            throw std::runtime_error("HMAC-SHA-256 failed");
    }

private:
    EVP_MAC *m_mac = nullptr;
    EVP_MAC_CTX *m_ctx = nullptr;
};

// Equal length and equal bytes, looking at every byte whatever it finds.
bool sameText(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    return CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

bool allDigits(const QString &text)
{
    // Stricter than toLongLong, which would also take a sign or surrounding blanks, as in "+5".
    if (text.isEmpty())
        return false;
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

} // namespace

// The arguments are taken by value so that the coroutine owns them while it is suspended.
QCoro::Task<QByteArray> PinHasher::deriveKey(QByteArray password, QByteArray salt, int iterations,
                                             int stepsPerTurn)
{
    if (iterations < 1)
        throw std::invalid_argument("PBKDF2 needs at least one iteration");
    // With zero steps a slice would end where it began and the loop below would not advance.
    stepsPerTurn = std::max(1, stepsPerTurn);
    Hmac hmac(password);
    // U1 = HMAC(P, S || INT(1)); Ui = HMAC(P, U(i-1)); T = U1 ^ U2 ^ ... ^ Uc.
    const unsigned char blockIndex[4] = {0, 0, 0, 1};
    unsigned char u[kKeyBytes];
    unsigned char t[kKeyBytes];
    // One block is the whole key, because kKeyBytes equals the size of one HMAC output.
    hmac.run(reinterpret_cast<const unsigned char *>(salt.constData()), size_t(salt.size()),
             blockIndex, sizeof blockIndex, u);
    std::copy(std::begin(u), std::end(u), std::begin(t));
    // U1 already counts as one iteration. For 10 iterations and 4 steps per turn, the slices end
    // at 5, 9 and 10, with two pauses between them.
    int done = 1;
    while (done < iterations) {
        const int sliceEnd = std::min(iterations, done + stepsPerTurn);
        for (; done < sliceEnd; ++done) {
            // u is both input and output: the update has taken in the old bytes before the final
            // step writes the new ones.
            hmac.run(u, sizeof u, nullptr, 0, u);
            for (int i = 0; i < kKeyBytes; ++i)
                t[i] ^= u[i];
        }
        // The zero-length sleep resumes through the event loop, so waiting events are handled
        // between slices. After the last slice there is no pause.
        if (done < iterations)
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    }
    QByteArray key(reinterpret_cast<const char *>(t), kKeyBytes);
    // A plain memset could be optimised away here, since the arrays are not read again.
    OPENSSL_cleanse(u, sizeof u);
    OPENSSL_cleanse(t, sizeof t);
    co_return key;
}

QCoro::Task<QString> PinHasher::hash(QString pin)
{
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    // The salt buffer starts uninitialised, so a failed fill must stop here.
    if (RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), kSaltBytes) != 1)
        throw std::runtime_error("no secure random source");
    const QByteArray key = co_await deriveKey(pin.toUtf8(), salt, kIterations);
    // Base64 contains no '$', so verify can split the text into exactly four fields.
    co_return kPrefix + QString::number(kIterations) + u'$' + QString::fromLatin1(salt.toBase64()) +
        u'$' + QString::fromLatin1(key.toBase64());
}

QCoro::Task<bool> PinHasher::verify(QString pin, QString stored)
{
    if (stored.isEmpty())
        co_return false;
    // The digest is lower-case hex, so the same digest stored in capitals does not match.
    if (!stored.startsWith(kPrefix)) {
        const QByteArray digest =
            QCryptographicHash::hash(pin.toUtf8(), QCryptographicHash::Sha256).toHex();
        co_return sameText(digest, stored.toUtf8());
    }
    const QStringList fields = stored.split(u'$');
    if (fields.size() != 4 || !allDigits(fields[1]))
        co_return false;
    bool ok = false;
    const qint64 iterations = fields[1].toLongLong(&ok);
    // The upper limit bounds how much work a stored count can demand; a number too long for 64
    // bits already fails through ok.
    if (!ok || iterations < 1 || iterations > kMaxIterations)
        co_return false;
    const auto salt = QByteArray::fromBase64Encoding(fields[2].toLatin1(),
                                                     QByteArray::AbortOnBase64DecodingErrors);
    // The two encodings agree just for ASCII text, so a salt field with other characters is
    // refused.
    if (!salt || fields[2].toLatin1() != fields[2].toUtf8())
        co_return false;
    const QByteArray key = co_await deriveKey(pin.toUtf8(), *salt, int(iterations));
    // The keys are compared in encoded form, so a stored key without its '=' padding does not
    // match.
    co_return sameText(key.toBase64(), fields[3].toUtf8());
}

bool PinHasher::needsRehash(const QString &stored)
{
    // Only the form decides: a text with the prefix is left alone whatever its iteration count,
    // and an empty one holds nothing to replace.
    return !stored.isEmpty() && !stored.startsWith(kPrefix);
}

} // namespace orvel
