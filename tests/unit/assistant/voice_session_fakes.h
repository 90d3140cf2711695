/*
 * Lets tests drive a voice session with no network or billing service behind it. The connection
 * keeps sent messages as parsed JSON and feeds frames in through receiveFrame(), while the billing
 * bridge hands out a preset session id once started. Tests set the failure texts before open() or
 * start() is called and read the records afterwards.
 */
#pragma once

#include "core/realtime_voice/realtime_voice_client.h"
#include "features/billing/data/voice_billing_bridge.h"

#include <QList>
#include <QPointer>

namespace orvel::test {

// The proxy connection without a socket: records what the session sends and lets the test
// play the service's frames.
class FakeRealtimeConnection final : public RealtimeVoiceConnection
{
public:
    QUrl url;
    QList<Json> sent;
    QString failOpen; // non-empty: open() throws this
    bool open_ = false;
    int closes = 0;
    qint64 pending = 0;

    QCoro::Task<> open(QUrl u) override
    {
        url = u;
        // The address is stored first, so a refused open still shows what was asked for. Thrown
        // inside a coroutine, the error reaches the caller at co_await.
        if (!failOpen.isEmpty())
            throw std::runtime_error(failOpen.toStdString());
        open_ = true;
        co_return;
    }
    QCoro::Task<> close() override
    {
        // Closing twice counts once and emits once. The flag drops before the signal, so a slot
        // sees isOpen() false.
        if (!open_)
            co_return;
        ++closes;
        open_ = false;
        emit closed();
        co_return;
    }
    bool isOpen() const override { return open_; }
    qint64 pendingBytes() const override { return pending; }

    // The service closes or the socket fails.
    void serviceCloses()
    {
        // Leaves closes alone, so a test can tell this end from a close() call.
        open_ = false;
        emit closed();
    }
    void frame(const QString &json) { receiveFrame(json.toUtf8()); }
    void frame(const QByteArray &json) { receiveFrame(json); }
    QStringList types() const
    {
        QStringList out;
        for (const auto &e : sent)
            out << QString::fromStdString(e.value("type", std::string()));
        return out;
    }

protected:
    bool sendText(const QString &text) override
    {
        sent.append(Json::parse(text.toStdString()));
        return true;
    }
};

// A billing bridge that talks to nobody.
class FakeBillingBridge final : public VoiceBillingBridge
{
public:
    explicit FakeBillingBridge(std::optional<QString> id) : VoiceBillingBridge(nullptr), m_id(std::move(id)) {}

    QString failStart;
    // Both point at variables the test owns, so they can be read after the bridge is gone; null
    // records nothing.
    QList<qint64> *stops = nullptr;
    int *disposes = nullptr;

    QCoro::Task<VoiceSessionHandle> start() override
    {
        if (!failStart.isEmpty())
            throw std::runtime_error(failStart.toStdString());
        m_started = true;
        co_return VoiceSessionHandle{};
    }
    // A start that threw leaves m_started false, so the id stays empty.
    const std::optional<QString> &sessionId() const override { return m_started ? m_id : m_none; }
    QCoro::Task<> stop(qint64 d) override
    {
        if (stops)
            stops->append(d);
        co_return;
    }
    QCoro::Task<> dispose() override
    {
        if (disposes)
            ++*disposes;
        co_return;
    }
    void terminate(const QString &reason) { emit onTerminated(AiSessionTerminatedEvent{"s", reason}); }

private:
    std::optional<QString> m_id;
    std::optional<QString> m_none;
    bool m_started = false;
};

} // namespace orvel::test
