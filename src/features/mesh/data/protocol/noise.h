#pragma once

#include "core/crypto/crypto.h"
#include "features/mesh/data/protocol/peer_id.h"

#include <QByteArray>
#include <QByteArrayView>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// Noise_IK_25519_ChaChaPoly_SHA256 between two mesh devices, and the transport session it
// leaves. Synchronous: a nonce counter is read, used and advanced in one call, so two sends
// can never share a nonce.
namespace orvel::mesh {

using NoiseKey = std::array<std::uint8_t, 32>;

inline constexpr char kNoiseProtocolName[] = "Noise_IK_25519_ChaChaPoly_SHA256";

// 4 zero bytes, then the counter as a 64-bit little-endian number.
void noiseNonce(std::uint64_t counter, std::uint8_t out[crypto::kAeadNonceBytes]);

// The handshake's key derivation: HMAC-SHA-256 and the two-output HKDF of the Noise rules.
struct NoiseHkdf
{
    static NoiseKey hmac(const NoiseKey &key, QByteArrayView data, QByteArrayView more = {});
    // temp = HMAC(ck, ikm); out1 = HMAC(temp, 0x01); out2 = HMAC(temp, out1 || 0x02).
    static std::pair<NoiseKey, NoiseKey> hkdf2(const NoiseKey &chainingKey,
                                               QByteArrayView inputKeyMaterial);
};

// ck, h, the optional cipher key k and its nonce counter n.
class NoiseSymmetricState
{
public:
    NoiseSymmetricState();
    ~NoiseSymmetricState();
    NoiseSymmetricState(const NoiseSymmetricState &) = delete;
    NoiseSymmetricState &operator=(const NoiseSymmetricState &) = delete;

    void initializeSymmetric(QByteArrayView protocolName = kNoiseProtocolName);
    void mixHash(QByteArrayView data);
    void mixKey(QByteArrayView inputKeyMaterial);
    // Without k the plaintext itself; with k ciphertext and tag under h as associated data.
    QByteArray encryptAndHash(QByteArrayView plaintext);
    // MeshFormatError "ciphertext too short for Poly1305 tag" below 16 bytes with k; a tag
    // that does not verify is a crypto::AuthenticationError and leaves n and h as they were.
    QByteArray decryptAndHash(QByteArrayView ciphertext);
    std::pair<NoiseKey, NoiseKey> split() const;

    const NoiseKey &chainingKey() const { return m_ck; }
    const NoiseKey &handshakeHash() const { return m_h; }
    bool hasKey() const { return m_cipher != nullptr; }
    std::uint64_t nonce() const { return m_n; }

private:
    NoiseKey m_ck{};
    NoiseKey m_h{};
    std::unique_ptr<crypto::ChaCha20Poly1305> m_cipher;
    std::uint64_t m_n = 0;
};

// What a finished handshake gives: the two transport keys and the final handshake hash.
struct NoiseHandshakeResult
{
    NoiseKey k1{};
    NoiseKey k2{};
    NoiseKey handshakeHash{};
    ~NoiseHandshakeResult();
};

// One IK handshake, either side. The ephemeral key source gives a 32-byte X25519 private key
// per message written; the secure random source unless a test gives a fixed one.
class NoiseIKHandshake
{
public:
    using EphemeralKeySource = std::function<QByteArray()>;
    static constexpr int kMessage1MinBytes = 96;
    static constexpr int kMessage2MinBytes = 48;

    explicit NoiseIKHandshake(EphemeralKeySource ephemeralKeys = {});
    ~NoiseIKHandshake();
    NoiseIKHandshake(const NoiseIKHandshake &) = delete;
    NoiseIKHandshake &operator=(const NoiseIKHandshake &) = delete;

    // Keys are 32 bytes each (MeshArgumentError otherwise); they are copied.
    void startInitiator(QByteArrayView staticPrivateKey, QByteArrayView staticPublicKey,
                        QByteArrayView prologue, QByteArrayView remoteStaticKey);
    void startResponder(QByteArrayView prologue, QByteArrayView staticPrivateKey,
                        QByteArrayView staticPublicKey);

    // Wrong role: MeshStateError ("writeMessage1 called on responder", ...), tested before
    // the length; a message too short: MeshFormatError ("IK msg1 too short: 95 < 96"); a tag
    // that does not verify: crypto::AuthenticationError; a refused key agreement:
    // crypto::CryptoError. After any failure the handshake is spent and refuses every call.
    QByteArray writeMessage1(QByteArrayView payload = {});
    QByteArray readMessage1(QByteArrayView message);
    QByteArray writeMessage2(QByteArrayView payload = {});
    QByteArray readMessage2(QByteArrayView message);
    // After message 2 on either side: (k1, k2, the hash taken before the split).
    NoiseHandshakeResult finalizeWithHash() const;

    bool isInitiator() const { return m_isInitiator; }
    // The peer's static key: given to an initiator, learnt from message 1 by a responder.
    std::optional<PeerId> remoteStaticKey() const;
    const NoiseSymmetricState &symmetricState() const { return m_state; }

private:
    enum class Stage { Fresh, Started, Message1Done, Message2Done, Failed };
    void requireRole(bool initiator, const char *operation) const;
    void requireStage(Stage stage, const char *operation) const;
    void newEphemeral();
    void dh(const NoiseKey &privateKey, const NoiseKey &publicKey);
    template <typename F> auto guarded(F &&step);

    EphemeralKeySource m_ephemeralKeys;
    NoiseSymmetricState m_state;
    Stage m_stage = Stage::Fresh;
    bool m_isInitiator = false;
    bool m_hasRemoteStatic = false;
    NoiseKey m_staticPrivate{};
    NoiseKey m_staticPublic{};
    NoiseKey m_remoteStatic{};
    NoiseKey m_ephemeralPrivate{};
    NoiseKey m_ephemeralPublic{};
    NoiseKey m_remoteEphemeral{};
};

// The transport phase with one peer: a key and counter per direction and the final handshake
// hash. Messages carry no nonce, so the receiver expects them in order with none missing.
class NoiseSession
{
public:
    NoiseSession(const NoiseKey &sendKey, const NoiseKey &receiveKey,
                 const NoiseKey &handshakeHash);
    // The initiator sends with k1 and receives with k2; the responder the other way round.
    static std::unique_ptr<NoiseSession> forInitiator(const NoiseHandshakeResult &result);
    static std::unique_ptr<NoiseSession> forResponder(const NoiseHandshakeResult &result);
    ~NoiseSession();

    // Plaintext + 16 bytes; the send counter then grows by one.
    QByteArray encrypt(QByteArrayView plaintext);
    // MeshFormatError "ciphertext too short" below 16 bytes; crypto::AuthenticationError for a
    // tag that does not verify. Only a success moves the receive counter.
    QByteArray decrypt(QByteArrayView message);

    std::uint64_t sendCounter() const { return m_sendCounter; }
    std::uint64_t receiveCounter() const { return m_receiveCounter; }
    const NoiseKey &handshakeHash() const { return m_handshakeHash; }

private:
    crypto::ChaCha20Poly1305 m_send;
    crypto::ChaCha20Poly1305 m_receive;
    NoiseKey m_handshakeHash{};
    std::uint64_t m_sendCounter = 0;
    std::uint64_t m_receiveCounter = 0;
};

} // namespace orvel::mesh
