#pragma once

#include "core/utils/alive_token.h"
#include "features/voice_enrollment/domain/owner_voice_status.h"

#include <QObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>
#include <variant>

namespace orvel {

class Clock;
class DioClient;

// The voice gate's owner-sample endpoints, through the HTTP client of DioClient (its
// interceptors, not its error mapping: a failure is the HTTP client's own error).
class VoiceEnrollmentRemote
{
public:
    explicit VoiceEnrollmentRemote(DioClient &dio);
    virtual ~VoiceEnrollmentRemote() = default;

    virtual QCoro::Task<OwnerVoiceStatus> getStatus();
    // Uploads the WAV file at `path` as the part "audio" named "enroll.wav".
    virtual QCoro::Task<OwnerVoiceStatus> enroll(QString path);
    virtual QCoro::Task<> deleteOwner();

private:
    DioClient &m_dio;
    Clock &m_clock;
    AliveToken m_alive;
};

class VoiceEnrollmentRepository
{
public:
    virtual ~VoiceEnrollmentRepository() = default;
    virtual QCoro::Task<OwnerVoiceStatus> getStatus() = 0;
    virtual QCoro::Task<OwnerVoiceStatus> enroll(QString path) = 0;
    virtual QCoro::Task<> deleteOwner() = 0;
};

class VoiceEnrollmentRepositoryImpl final : public VoiceEnrollmentRepository
{
public:
    explicit VoiceEnrollmentRepositoryImpl(VoiceEnrollmentRemote &remote) : m_remote(remote) {}
    QCoro::Task<OwnerVoiceStatus> getStatus() override { return m_remote.getStatus(); }
    QCoro::Task<OwnerVoiceStatus> enroll(QString path) override { return m_remote.enroll(path); }
    QCoro::Task<> deleteOwner() override { return m_remote.deleteOwner(); }

private:
    VoiceEnrollmentRemote &m_remote;
};

namespace enrollment {

struct Check
{
};
struct StartRecording
{
};
// The recorded WAV file; deleted once its upload has ended, whatever the outcome.
struct Submit
{
    QString path;
};
struct Reset
{
};
struct Delete
{
};
using Event = std::variant<Check, StartRecording, Submit, Reset, Delete>;

struct Idle
{
    bool loading = false;
    bool operator==(const Idle &) const = default;
};
struct NotEnrolled
{
    bool operator==(const NotEnrolled &) const = default;
};
struct Recording
{
    bool operator==(const Recording &) const = default;
};
struct Submitting
{
    bool operator==(const Submitting &) const = default;
};
// Equal whatever the speaker id: only the kind is compared.
struct Enrolled
{
    std::optional<QString> speakerId;
    bool operator==(const Enrolled &) const { return true; }
};
struct Failed
{
    QString message;
    bool operator==(const Failed &) const = default;
};
using State = std::variant<Idle, NotEnrolled, Recording, Submitting, Enrolled, Failed>;

// The message of an enrolment the voice gate did not accept.
inline const QString kEnrollRejected = QStringLiteral("enroll_rejected");

} // namespace enrollment

// The owner-voice state; a state equal to the current one is not emitted again.
class VoiceEnrollmentBloc : public QObject
{
    Q_OBJECT
public:
    explicit VoiceEnrollmentBloc(VoiceEnrollmentRepository &repository,
                                 QObject *parent = nullptr);

    const enrollment::State &state() const { return m_state; }
    void add(enrollment::Event event);

signals:
    void stateChanged();

private:
    QCoro::Task<> onCheck();
    QCoro::Task<> onSubmit(QString path);
    QCoro::Task<> onDelete();
    void emitState(enrollment::State state);

    VoiceEnrollmentRepository &m_repository;
    enrollment::State m_state = enrollment::Idle{};
};

} // namespace orvel
