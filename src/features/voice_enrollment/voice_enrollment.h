/*
 * Links the owner-voice classes by reference: the remote holds the HTTP client, the repository
 * holds the remote and the state holder holds the repository. None of them owns what it refers to,
 * so the referred object must outlive its holder.
 */
#pragma once

#include "features/shared/inert_bloc.h"

namespace orvel {

class DioClient;

// The owner-voice sample endpoints.
class VoiceEnrollmentRemote
{
public:
    explicit VoiceEnrollmentRemote(DioClient &dio) : m_dio(dio) {}

private:
    DioClient &m_dio;
};

class VoiceEnrollmentRepository
{
public:
    virtual ~VoiceEnrollmentRepository() = default;
};

class VoiceEnrollmentRepositoryImpl final : public VoiceEnrollmentRepository
{
public:
    explicit VoiceEnrollmentRepositoryImpl(VoiceEnrollmentRemote &remote) : m_remote(remote) {}

private:
    VoiceEnrollmentRemote &m_remote;
};

// Adds no events or states of its own; its behaviour is that of InertBloc.
class VoiceEnrollmentBloc : public InertBloc
{
    Q_OBJECT
public:
    explicit VoiceEnrollmentBloc(VoiceEnrollmentRepository &repository)
        : InertBloc(QStringLiteral("Idle")), m_repository(repository)
    {
    }

private:
    VoiceEnrollmentRepository &m_repository;
};

} // namespace orvel
