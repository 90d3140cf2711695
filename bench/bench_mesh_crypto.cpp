// The mesh's cryptography: one IK handshake (both sides), and NoiseSession seal and open next
// to raw EVP ChaCha20-Poly1305 on one reused context, at 64 B, 1 KiB and 64 KiB.
#include "core/crypto/crypto.h"
#include "features/mesh/data/protocol/noise.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstring>
#include <openssl/evp.h>
#include <vector>

using namespace orvel;
using namespace orvel::mesh;

namespace {

// Members initialise in declaration order, so each private key has to stay above the public key
// derived from it.
struct Keys
{
    QByteArray initiatorPrivate = crypto::x25519GeneratePrivateKey();
    QByteArray initiatorPublic = crypto::x25519PublicKey(initiatorPrivate);
    QByteArray responderPrivate = crypto::x25519GeneratePrivateKey();
    QByteArray responderPublic = crypto::x25519PublicKey(responderPrivate);
};

// Runs a whole IK handshake in memory and returns the two ends, initiator first. What one end
// seals, the other can open.
std::pair<std::unique_ptr<NoiseSession>, std::unique_ptr<NoiseSession>> sessions()
{
    Keys keys;
    NoiseIKHandshake initiator;
    NoiseIKHandshake responder;
    // IK needs the responder's static public key before the first message. The responder starts
    // with only its own pair and learns the initiator's static key from message 1.
    initiator.startInitiator(keys.initiatorPrivate, keys.initiatorPublic, {}, keys.responderPublic);
    responder.startResponder({}, keys.responderPrivate, keys.responderPublic);
    // The order is fixed: message 2 can be written only after message 1 was read, and both sides
    // finalize only after message 2.
    responder.readMessage1(initiator.writeMessage1());
    initiator.readMessage2(responder.writeMessage2());
    return {NoiseSession::forInitiator(initiator.finalizeWithHash()),
            NoiseSession::forResponder(responder.finalizeWithHash())};
}

// Batches of sealed messages small enough to stay in cache, the same for session and raw
// opening.
int batchSize(std::int64_t messageBytes)
{
    // The batch holds about 256 KiB of plaintext: 4096 messages of 64 B, 256 of 1 KiB, 4 of 64
    // KiB. The floor of 4 takes effect only above 64 KiB.
    return int(std::max<std::int64_t>(4, (256 * 1024) / messageBytes));
}

void BM_IKHandshake(benchmark::State &state)
{
    // The static pairs are made once, outside the loop, so generating them is not part of the
    // figure. The handshake objects are new in every iteration, because each carries the state of
    // a single exchange.
    const Keys keys;
    for (auto _ : state) {
        NoiseIKHandshake initiator;
        NoiseIKHandshake responder;
        initiator.startInitiator(keys.initiatorPrivate, keys.initiatorPublic, {},
                                 keys.responderPublic);
        responder.startResponder({}, keys.responderPrivate, keys.responderPublic);
        responder.readMessage1(initiator.writeMessage1());
        initiator.readMessage2(responder.writeMessage2());
        auto a = NoiseSession::forInitiator(initiator.finalizeWithHash());
        auto b = NoiseSession::forResponder(responder.finalizeWithHash());
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
    }
}
BENCHMARK(BM_IKHandshake);

void BM_SessionSeal(benchmark::State &state)
{
    // The handshake runs before the loop, so only sealing is timed.
    auto [sender, receiver] = sessions();
    const QByteArray plaintext(int(state.range(0)), 'p');
    for (auto _ : state)
        benchmark::DoNotOptimize(sender->encrypt(plaintext));
    // Counts plaintext without the tag, as the raw benchmarks do, so the throughputs compare
    // directly.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
// Each size is a separate run of the function, which reads it as state.range(0).
BENCHMARK(BM_SessionSeal)->Arg(64)->Arg(1024)->Arg(65536);

void BM_SessionOpen(benchmark::State &state)
{
    auto [sender, receiver] = sessions();
    const QByteArray plaintext(int(state.range(0)), 'p');
    // Messages open only in counter order: seal a batch outside the timing, then open it.
    const int kBatch = batchSize(state.range(0));
    std::vector<QByteArray> batch;
    std::size_t next = 0;
    QByteArray last;
    for (auto _ : state) {
        // Both start at zero, so the first iteration already fills a batch. At 1 KiB the next
        // refills come at iterations 256 and 512.
        if (next == batch.size()) {
            state.PauseTiming();
            batch.clear();
            for (int i = 0; i < kBatch; ++i)
                batch.push_back(sender->encrypt(plaintext));
            next = 0;
            state.ResumeTiming();
        }
        // Kept until the next result replaces it, as a caller holding the plaintext would;
        // freeing it at once lets the allocator hand the pages back on every message.
        last = receiver->decrypt(batch[next++]);
        benchmark::DoNotOptimize(last.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SessionOpen)->Arg(64)->Arg(1024)->Arg(65536);

// The floor: EVP ChaCha20-Poly1305 on one context, only the nonce set per message.
struct RawCipher
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    // Fetched once, so that no message pays for looking the algorithm up.
    EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr);
    unsigned char key[32] = {1, 2, 3};
    unsigned char nonce[12] = {};
    // Sets cipher, key and direction but no nonce; each message supplies its own.
    RawCipher(bool encrypt) { EVP_CipherInit_ex2(ctx, cipher, key, nullptr, encrypt, nullptr); }
    ~RawCipher()
    {
        EVP_CIPHER_CTX_free(ctx);
        EVP_CIPHER_free(cipher);
    }
};

void BM_RawEvpSeal(benchmark::State &state)
{
    RawCipher raw(true);
    const std::vector<unsigned char> plaintext(std::size_t(state.range(0)), 'p');
    // Room for the ciphertext, which is as long as the plaintext, and the 16-byte Poly1305 tag
    // behind it.
    std::vector<unsigned char> out(plaintext.size() + 16);
    std::uint64_t counter = 0;
    for (auto _ : state) {
        // The counter fills the last eight of the twelve nonce bytes and the first four stay zero,
        // so each message of the run gets a different nonce under the same key.
        std::memcpy(raw.nonce + 4, &counter, 8);
        ++counter;
        int len = 0;
        // Null for cipher and key keeps those already in the context; only the nonce changes.
        EVP_EncryptInit_ex2(raw.ctx, nullptr, nullptr, raw.nonce, nullptr);
        EVP_EncryptUpdate(raw.ctx, out.data(), &len, plaintext.data(), int(plaintext.size()));
        // Adds no ciphertext for this cipher, but completes the tag, so it must come before the
        // tag is read.
        EVP_EncryptFinal_ex(raw.ctx, out.data() + len, &len);
        EVP_CIPHER_CTX_ctrl(raw.ctx, EVP_CTRL_AEAD_GET_TAG, 16, out.data() + plaintext.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RawEvpSeal)->Arg(64)->Arg(1024)->Arg(65536);

void BM_RawEvpOpen(benchmark::State &state)
{
    RawCipher sealer(true);
    // Both contexts use the same fixed key, which is why this one can open what the sealer wrote.
    RawCipher raw(false);
    const std::vector<unsigned char> plaintext(std::size_t(state.range(0)), 'p');
    // The same batching as the session's opening, so both read equally cold input.
    const int kBatch = batchSize(state.range(0));
    std::vector<std::vector<unsigned char>> batch;
    std::size_t next = 0;
    std::uint64_t sealCounter = 0;
    // Follows sealCounter message by message. At 64 KiB the first pause seals counters 0 to 3, the
    // next four iterations open 0 to 3, and the second pause goes on from 4.
    std::uint64_t openCounter = 0;
    std::vector<unsigned char> out(plaintext.size());
    int len = 0;
    for (auto _ : state) {
        if (next == batch.size()) {
            state.PauseTiming();
            batch.assign(std::size_t(kBatch), std::vector<unsigned char>(plaintext.size() + 16));
            for (auto &sealed : batch) {
                std::memcpy(sealer.nonce + 4, &sealCounter, 8);
                ++sealCounter;
                EVP_EncryptInit_ex2(sealer.ctx, nullptr, nullptr, sealer.nonce, nullptr);
                EVP_EncryptUpdate(sealer.ctx, sealed.data(), &len, plaintext.data(),
                                  int(plaintext.size()));
                EVP_EncryptFinal_ex(sealer.ctx, sealed.data() + len, &len);
                EVP_CIPHER_CTX_ctrl(sealer.ctx, EVP_CTRL_AEAD_GET_TAG, 16,
                                    sealed.data() + plaintext.size());
            }
            next = 0;
            state.ResumeTiming();
        }
        // A reference, so copying the ciphertext does not enter the timing.
        std::vector<unsigned char> &sealed = batch[next++];
        std::memcpy(raw.nonce + 4, &openCounter, 8);
        ++openCounter;
        EVP_DecryptInit_ex2(raw.ctx, nullptr, nullptr, raw.nonce, nullptr);
        EVP_DecryptUpdate(raw.ctx, out.data(), &len, sealed.data(), int(plaintext.size()));
        // The expected tag has to be set before the final call, which compares it with the
        // computed one. The update above was given the ciphertext length without these 16 bytes.
        EVP_CIPHER_CTX_ctrl(raw.ctx, EVP_CTRL_AEAD_SET_TAG, 16, sealed.data() + plaintext.size());
        // A result other than 1 means the tag did not match, for example when the two counters are
        // out of step; the run is then reported as an error.
        if (EVP_DecryptFinal_ex(raw.ctx, out.data() + len, &len) != 1)
            state.SkipWithError("tag refused");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RawEvpOpen)->Arg(64)->Arg(1024)->Arg(65536);

} // namespace

BENCHMARK_MAIN();
