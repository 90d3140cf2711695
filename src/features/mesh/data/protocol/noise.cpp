/*
 * Runs a two-message key agreement between an initiator and a responder, then encrypts traffic
 * with the keys it yields. NoiseIKHandshake feeds keys and messages into one NoiseSymmetricState,
 * whose hash and chaining key must go through the same sequence on both sides, or the next tag
 * does not verify. The order is start, message 1, message 2, finalizeWithHash(), and a stage field
 * enforces it. The result goes to NoiseSession::forInitiator() or forResponder(), which set up one
 * key and one counter per direction.
 */
#include "noise.h"

#include "features/mesh/data/protocol/mesh_errors.h"

#include <cstring>
#include <limits>
#include <string>

namespace orvel::mesh {

namespace {

constexpr int kKey = 32;
constexpr int kTag = crypto::kAeadTagBytes;
// Noise reserves the highest nonce; a counter that reaches it ends the key's use.
constexpr std::uint64_t kNonceLimit = std::numeric_limits<std::uint64_t>::max();

QByteArrayView view(const NoiseKey &key)
{
    return QByteArrayView(reinterpret_cast<const char *>(key.data()), kKey);
}

void wipeKey(NoiseKey &key)
{
    crypto::wipe(key.data(), key.size());
}

// The label ends up in the error text, for example "static public key requires 32 bytes, got 31".
NoiseKey keyFrom(QByteArrayView bytes, const char *what)
{
    if (bytes.size() != kKey)
        throw MeshArgumentError(std::string(what) + " requires 32 bytes, got " +
                                std::to_string(bytes.size()));
    NoiseKey key;
    std::memcpy(key.data(), bytes.data(), kKey);
    return key;
}

} // namespace

void noiseNonce(std::uint64_t counter, std::uint8_t out[crypto::kAeadNonceBytes])
{
    std::memset(out, 0, 4);
    // Least significant byte first: counter 258 (0x0102) gives out[4] = 2, out[5] = 1 and zeros in
    // the rest.
    for (int i = 0; i < 8; ++i)
        out[4 + i] = std::uint8_t(counter >> (8 * i));
}

NoiseKey NoiseHkdf::hmac(const NoiseKey &key, QByteArrayView data, QByteArrayView more)
{
    NoiseKey out;
    crypto::hmacSha256(view(key), data, more, out.data());
    return out;
}

std::pair<NoiseKey, NoiseKey> NoiseHkdf::hkdf2(const NoiseKey &chainingKey,
                                               QByteArrayView inputKeyMaterial)
{
    NoiseKey temp = hmac(chainingKey, inputKeyMaterial);
    static const char one = 0x01;
    static const char two = 0x02;
    std::pair<NoiseKey, NoiseKey> out;
    out.first = hmac(temp, QByteArrayView(&one, 1));
    // The first output is part of this input, so it has to be computed before the second.
    out.second = hmac(temp, view(out.first), QByteArrayView(&two, 1));
    wipeKey(temp);
    return out;
}

NoiseSymmetricState::NoiseSymmetricState() = default;

NoiseSymmetricState::~NoiseSymmetricState()
{
    wipeKey(m_ck);
    wipeKey(m_h);
}

void NoiseSymmetricState::initializeSymmetric(QByteArrayView protocolName)
{
    m_h.fill(0);
    // A name of up to 32 bytes is used directly, with the zeros filled in above as padding; a
    // longer one is hashed. The default name has exactly 32 characters, so it is copied unpadded.
    if (protocolName.size() <= kKey)
        std::memcpy(m_h.data(), protocolName.data(), std::size_t(protocolName.size()));
    else
        crypto::sha256(protocolName, {}, m_h.data());
    m_ck = m_h;
    m_cipher.reset();
    m_n = 0;
}

void NoiseSymmetricState::mixHash(QByteArrayView data)
{
    // The digest goes to a separate buffer because m_h is still being read as input.
    NoiseKey next;
    crypto::sha256(view(m_h), data, next.data());
    m_h = next;
}

void NoiseSymmetricState::mixKey(QByteArrayView inputKeyMaterial)
{
    // The old chaining key is an input, so each call builds on all earlier ones. Both sides must
    // therefore mix the same secrets in the same order.
    auto [ck, k] = NoiseHkdf::hkdf2(m_ck, inputKeyMaterial);
    m_ck = ck;
    m_cipher = std::make_unique<crypto::ChaCha20Poly1305>(k.data());
    // Nonces count per key, so a fresh key starts again at 0.
    m_n = 0;
    wipeKey(ck);
    wipeKey(k);
}

QByteArray NoiseSymmetricState::encryptAndHash(QByteArrayView plaintext)
{
    QByteArray out;
    // Until the first mixKey() there is no key and the bytes pass through unchanged, though they
    // are still hashed. The handshake messages call dh() before they encrypt, so they do not take
    // this branch.
    if (!m_cipher) {
        out = plaintext.toByteArray();
    } else {
        if (m_n == kNonceLimit)
            throw MeshStateError("handshake nonce exhausted");
        std::uint8_t nonce[crypto::kAeadNonceBytes];
        noiseNonce(m_n, nonce);
        out.resize(plaintext.size() + kTag);
        // The current hash is the associated data, which binds the ciphertext to everything mixed
        // in so far.
        m_cipher->seal(nonce, reinterpret_cast<const std::uint8_t *>(plaintext.data()),
                       std::size_t(plaintext.size()), view(m_h),
                       reinterpret_cast<std::uint8_t *>(out.data()));
        ++m_n;
    }
    // This hashes what goes on the wire, not the plaintext, to match decryptAndHash(). It must
    // follow the seal, which needs the hash from before this message.
    mixHash(out);
    return out;
}

QByteArray NoiseSymmetricState::decryptAndHash(QByteArrayView ciphertext)
{
    if (!m_cipher) {
        mixHash(ciphertext);
        return ciphertext.toByteArray();
    }
    // Without this check the plaintext size computed below could be negative.
    if (ciphertext.size() < kTag)
        throw MeshFormatError("ciphertext too short for Poly1305 tag");
    if (m_n == kNonceLimit)
        throw MeshStateError("handshake nonce exhausted");
    std::uint8_t nonce[crypto::kAeadNonceBytes];
    noiseNonce(m_n, nonce);
    QByteArray plaintext(ciphertext.size() - kTag, Qt::Uninitialized);
    // A tag mismatch throws here, so the counter and the hash move on only after a successful
    // open.
    m_cipher->open(nonce, reinterpret_cast<const std::uint8_t *>(ciphertext.data()),
                   std::size_t(ciphertext.size()), view(m_h),
                   reinterpret_cast<std::uint8_t *>(plaintext.data()));
    ++m_n;
    mixHash(ciphertext);
    return plaintext;
}

// Derives both keys from the chaining key with empty input and changes nothing, so a repeated call
// gives the same pair.
std::pair<NoiseKey, NoiseKey> NoiseSymmetricState::split() const
{
    return NoiseHkdf::hkdf2(m_ck, {});
}

NoiseHandshakeResult::~NoiseHandshakeResult()
{
    wipeKey(k1);
    wipeKey(k2);
}

NoiseIKHandshake::NoiseIKHandshake(EphemeralKeySource ephemeralKeys)
    : m_ephemeralKeys(std::move(ephemeralKeys))
{
}

NoiseIKHandshake::~NoiseIKHandshake()
{
    wipeKey(m_staticPrivate);
    wipeKey(m_ephemeralPrivate);
}

// Runs one message step; if it throws, the handshake is marked failed and the exception passes on.
// The role, length and stage checks run before this wrapper, so a call they reject leaves the
// stage as it was.
template <typename F> auto NoiseIKHandshake::guarded(F &&step)
{
    try {
        return step();
    } catch (...) {
        // Half-mixed state cannot be trusted again.
        m_stage = Stage::Failed;
        wipeKey(m_ephemeralPrivate);
        throw;
    }
}

void NoiseIKHandshake::startInitiator(QByteArrayView staticPrivateKey,
                                      QByteArrayView staticPublicKey, QByteArrayView prologue,
                                      QByteArrayView remoteStaticKey)
{
    if (m_stage != Stage::Fresh)
        throw MeshStateError("handshake already started");
    m_staticPrivate = keyFrom(staticPrivateKey, "static private key");
    m_staticPublic = keyFrom(staticPublicKey, "static public key");
    m_remoteStatic = keyFrom(remoteStaticKey, "remote static key");
    m_hasRemoteStatic = true;
    m_state.initializeSymmetric();
    m_state.mixHash(prologue);
    m_state.mixHash(view(m_remoteStatic));
    m_isInitiator = true;
    // Set last: a key of the wrong size throws earlier and leaves the stage Fresh, so a start can
    // be tried again.
    m_stage = Stage::Started;
}

void NoiseIKHandshake::startResponder(QByteArrayView prologue, QByteArrayView staticPrivateKey,
                                      QByteArrayView staticPublicKey)
{
    if (m_stage != Stage::Fresh)
        throw MeshStateError("handshake already started");
    m_staticPrivate = keyFrom(staticPrivateKey, "static private key");
    m_staticPublic = keyFrom(staticPublicKey, "static public key");
    m_state.initializeSymmetric();
    m_state.mixHash(prologue);
    // This is the key the initiator mixes in as its remote static key. With equal prologues both
    // sides therefore begin message 1 with the same hash.
    m_state.mixHash(view(m_staticPublic));
    m_isInitiator = false;
    m_stage = Stage::Started;
}

void NoiseIKHandshake::requireRole(bool initiator, const char *operation) const
{
    // Before a start call no role has been chosen, so this test passes and requireStage() has to
    // reject the call.
    if (m_stage != Stage::Fresh && m_isInitiator != initiator)
        throw MeshStateError(std::string(operation) + " called on " +
                             (m_isInitiator ? "initiator" : "responder"));
}

void NoiseIKHandshake::requireStage(Stage stage, const char *operation) const
{
    if (m_stage == Stage::Failed)
        throw MeshStateError(std::string(operation) + " called on a failed handshake");
    if (m_stage != stage)
        throw MeshStateError(std::string(operation) + " called out of order");
}

void NoiseIKHandshake::newEphemeral()
{
    QByteArray privateKey =
        m_ephemeralKeys ? m_ephemeralKeys() : crypto::x25519GeneratePrivateKey();
    const bool sized = privateKey.size() == kKey;
    if (sized)
        std::memcpy(m_ephemeralPrivate.data(), privateKey.constData(), kKey);
    // Saved before the wipe, so that the error text does not depend on what the wipe leaves in the
    // array.
    const auto size = privateKey.size();
    crypto::wipe(privateKey);
    if (!sized)
        throw MeshArgumentError("ephemeral private key requires 32 bytes, got " +
                                std::to_string(size));
    crypto::x25519PublicKey(m_ephemeralPrivate.data(), m_ephemeralPublic.data());
}

// Mixes the shared secret into the state, which installs a new cipher key and resets the nonce
// counter. Since each encryption in the handshake messages directly follows a dh() call, it runs
// with nonce 0.
void NoiseIKHandshake::dh(const NoiseKey &privateKey, const NoiseKey &publicKey)
{
    NoiseKey secret;
    crypto::x25519SharedSecret(privateKey.data(), publicKey.data(), secret.data());
    m_state.mixKey(view(secret));
    wipeKey(secret);
}

// The message is 32 bytes of ephemeral key, 48 of encrypted static key (32 + 16 for the tag) and
// the payload with its own tag. An empty payload gives 32 + 48 + 16 = 96 bytes.
QByteArray NoiseIKHandshake::writeMessage1(QByteArrayView payload)
{
    requireRole(true, "writeMessage1");
    requireStage(Stage::Started, "writeMessage1");
    return guarded([&] {
        newEphemeral();
        QByteArray message = view(m_ephemeralPublic).toByteArray();
        m_state.mixHash(view(m_ephemeralPublic));
        // This agreement keys the encryption of the static key below, so reading that key takes
        // the responder's static private key.
        dh(m_ephemeralPrivate, m_remoteStatic);
        message += m_state.encryptAndHash(view(m_staticPublic));
        // The second agreement brings in the initiator's own static key, so the payload's tag also
        // depends on that key.
        dh(m_staticPrivate, m_remoteStatic);
        message += m_state.encryptAndHash(payload);
        m_stage = Stage::Message1Done;
        return message;
    });
}

QByteArray NoiseIKHandshake::readMessage1(QByteArrayView message)
{
    requireRole(false, "readMessage1");
    if (message.size() < kMessage1MinBytes)
        throw MeshFormatError("IK msg1 too short: " + std::to_string(message.size()) + " < " +
                              std::to_string(kMessage1MinBytes));
    requireStage(Stage::Started, "readMessage1");
    return guarded([&] {
        m_remoteEphemeral = keyFrom(message.first(kKey), "ephemeral key");
        m_state.mixHash(view(m_remoteEphemeral));
        // The responder's half of the initiator's first agreement: the key pairs are swapped but
        // the secret is the same.
        dh(m_staticPrivate, m_remoteEphemeral);
        // Takes bytes 32 to 79, the encrypted static key and its tag; the payload starts at 2 * 32
        // + 16 = 80.
        const QByteArray remoteStatic = m_state.decryptAndHash(message.sliced(kKey, kKey + kTag));
        m_remoteStatic = keyFrom(remoteStatic, "remote static key");
        m_hasRemoteStatic = true;
        dh(m_staticPrivate, m_remoteStatic);
        QByteArray payload = m_state.decryptAndHash(message.sliced(2 * kKey + kTag));
        m_stage = Stage::Message1Done;
        return payload;
    });
}

// Writes 32 bytes of ephemeral key, then the payload and its 16-byte tag, so an empty payload
// gives 48 bytes.
QByteArray NoiseIKHandshake::writeMessage2(QByteArrayView payload)
{
    requireRole(false, "writeMessage2");
    requireStage(Stage::Message1Done, "writeMessage2");
    return guarded([&] {
        newEphemeral();
        QByteArray message = view(m_ephemeralPublic).toByteArray();
        m_state.mixHash(view(m_ephemeralPublic));
        dh(m_ephemeralPrivate, m_remoteEphemeral);
        dh(m_ephemeralPrivate, m_remoteStatic);
        message += m_state.encryptAndHash(payload);
        m_stage = Stage::Message2Done;
        // No later step needs this key. The initiator, by contrast, keeps its own from message 1
        // until readMessage2() has used it.
        wipeKey(m_ephemeralPrivate);
        return message;
    });
}

QByteArray NoiseIKHandshake::readMessage2(QByteArrayView message)
{
    requireRole(true, "readMessage2");
    if (message.size() < kMessage2MinBytes)
        throw MeshFormatError("IK msg2 too short: " + std::to_string(message.size()) + " < " +
                              std::to_string(kMessage2MinBytes));
    requireStage(Stage::Message1Done, "readMessage2");
    return guarded([&] {
        m_remoteEphemeral = keyFrom(message.first(kKey), "ephemeral key");
        m_state.mixHash(view(m_remoteEphemeral));
        // These two agreements must follow the order in writeMessage2(); swapped, they would give
        // another chaining key and the tag would not verify.
        dh(m_ephemeralPrivate, m_remoteEphemeral);
        dh(m_staticPrivate, m_remoteEphemeral);
        QByteArray payload = m_state.decryptAndHash(message.sliced(kKey));
        m_stage = Stage::Message2Done;
        wipeKey(m_ephemeralPrivate);
        return payload;
    });
}

// Leaves the stage and state alone, so it can be called again with the same result.
NoiseHandshakeResult NoiseIKHandshake::finalizeWithHash() const
{
    requireStage(Stage::Message2Done, "finalizeWithHash");
    NoiseHandshakeResult result;
    result.handshakeHash = m_state.handshakeHash();
    std::tie(result.k1, result.k2) = m_state.split();
    return result;
}

// A value does not mean the handshake succeeded: a responder has one as soon as the key in message
// 1 decrypts, before the payload is checked.
std::optional<PeerId> NoiseIKHandshake::remoteStaticKey() const
{
    if (!m_hasRemoteStatic)
        return std::nullopt;
    return PeerId(m_remoteStatic.data());
}

NoiseSession::NoiseSession(const NoiseKey &sendKey, const NoiseKey &receiveKey,
                           const NoiseKey &handshakeHash)
    : m_send(sendKey.data()), m_receive(receiveKey.data()), m_handshakeHash(handshakeHash)
{
}

std::unique_ptr<NoiseSession> NoiseSession::forInitiator(const NoiseHandshakeResult &result)
{
    return std::make_unique<NoiseSession>(result.k1, result.k2, result.handshakeHash);
}

std::unique_ptr<NoiseSession> NoiseSession::forResponder(const NoiseHandshakeResult &result)
{
    return std::make_unique<NoiseSession>(result.k2, result.k1, result.handshakeHash);
}

NoiseSession::~NoiseSession() = default;

QByteArray NoiseSession::encrypt(QByteArrayView plaintext)
{
    // The check comes before sealing because a wrapped counter would reuse nonce 0 under the same
    // key.
    if (m_sendCounter == kNonceLimit)
        throw MeshStateError("session send counter exhausted");
    std::uint8_t nonce[crypto::kAeadNonceBytes];
    noiseNonce(m_sendCounter, nonce);
    QByteArray out(plaintext.size() + kTag, Qt::Uninitialized);
    m_send.seal(nonce, reinterpret_cast<const std::uint8_t *>(plaintext.data()),
                std::size_t(plaintext.size()), {}, reinterpret_cast<std::uint8_t *>(out.data()));
    ++m_sendCounter;
    return out;
}

QByteArray NoiseSession::decrypt(QByteArrayView message)
{
    if (message.size() < kTag)
        throw MeshFormatError("ciphertext too short");
    if (m_receiveCounter == kNonceLimit)
        throw MeshStateError("session receive counter exhausted");
    std::uint8_t nonce[crypto::kAeadNonceBytes];
    // The nonce comes from the receiver's own count. If the message sealed with counter 5 is
    // missing, the next one is tried with 5 and fails, and so do later ones until the missing
    // message arrives.
    noiseNonce(m_receiveCounter, nonce);
    QByteArray out(message.size() - kTag, Qt::Uninitialized);
    m_receive.open(nonce, reinterpret_cast<const std::uint8_t *>(message.data()),
                   std::size_t(message.size()), {}, reinterpret_cast<std::uint8_t *>(out.data()));
    ++m_receiveCounter;
    return out;
}

} // namespace orvel::mesh
