/*
 * Bridges the messenger's data source to the call's realtime port. Incoming call events are
 * forwarded signal to signal, and outgoing ones are passed on as direct calls. The source is not
 * owned, so each send first tests that it still exists.
 */
#include "messenger_call_realtime.h"

#include "features/messenger/data/messenger_remote_data_source.h"

namespace orvel {

MessengerCallRealtime::MessengerCallRealtime(MessengerRemoteDataSource &source, QObject *parent)
    : CallRealtime(parent), m_source(&source)
{
    // The signals are chained without a slot between them, so their arguments must stay
    // compatible. Qt drops the links when either object is destroyed.
    connect(&source, &MessengerRemoteDataSource::callEndedStream, this, &CallRealtime::callEnded);
    connect(&source, &MessengerRemoteDataSource::callAiTwinOfferStream, this,
            &CallRealtime::aiTwinOffer);
    connect(&source, &MessengerRemoteDataSource::callAiTwinJoinedStream, this,
            &CallRealtime::aiTwinJoined);
    connect(&source, &MessengerRemoteDataSource::callAiTwinLeftStream, this,
            &CallRealtime::aiTwinLeft);
}

void MessengerCallRealtime::sendCallInvite(const QString &conversationId, const QString &roomName)
{
    // Once the source is gone the invite is dropped silently; the caller gets no error.
    if (m_source)
        m_source->sendCallInvite(conversationId, roomName);
}

void MessengerCallRealtime::sendCallAnswered(const QString &conversationId,
                                             const QString &roomName)
{
    if (m_source)
        m_source->sendCallAnswered(conversationId, roomName);
}

void MessengerCallRealtime::sendCallEnded(const QString &conversationId, const QString &roomName)
{
    if (m_source)
        m_source->sendCallEnded(conversationId, roomName);
}

void MessengerCallRealtime::sendParticipantInvite(const QString &conversationId,
                                                  const QString &roomName, const QString &inviteeId)
{
    // Uses the same source call as sendCallInvite, with the invitee as a third argument.
    if (m_source)
        m_source->sendCallInvite(conversationId, roomName, inviteeId);
}

void MessengerCallRealtime::acceptAiTwinOffer(const QString &roomName)
{
    if (m_source)
        m_source->acceptAiTwinOffer(roomName);
}

void MessengerCallRealtime::declineAiTwinOffer(const QString &roomName)
{
    if (m_source)
        m_source->declineAiTwinOffer(roomName);
}

} // namespace orvel
