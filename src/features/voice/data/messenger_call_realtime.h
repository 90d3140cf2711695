/*
 * Implements the call's realtime port on top of the messenger's data source. Sending goes through
 * the overrides, while incoming events surface as signals inherited from CallRealtime.
 */
#pragma once

#include "features/voice/presentation/voice_call_ports.h"

#include <QPointer>

namespace orvel {

class MessengerRemoteDataSource;

// The call screen's events over the client's one realtime connection.
class MessengerCallRealtime final : public CallRealtime
{
    Q_OBJECT
public:
    explicit MessengerCallRealtime(MessengerRemoteDataSource &source, QObject *parent = nullptr);
    void sendCallInvite(const QString &conversationId, const QString &roomName) override;
    void sendCallAnswered(const QString &conversationId, const QString &roomName) override;
    void sendCallEnded(const QString &conversationId, const QString &roomName) override;
    void sendParticipantInvite(const QString &conversationId, const QString &roomName,
                               const QString &inviteeId) override;
    void acceptAiTwinOffer(const QString &roomName) override;
    void declineAiTwinOffer(const QString &roomName) override;

private:
    // Not owned. It turns null when the source is destroyed, and the sends then do nothing.
    QPointer<MessengerRemoteDataSource> m_source;
};

} // namespace orvel
