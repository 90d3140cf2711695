/*
 * Checks, enrolls and deletes the owner's voice. Events enter through add(), which either sets a
 * state directly or starts a detached coroutine. Each coroutine sets an interim state, awaits the
 * repository and turns the answer or the exception into the next state. State changes go through
 * emitState(), which signals them. VoiceEnrollmentRemote makes the HTTP requests and turns the
 * answers into an OwnerVoiceStatus.
 */
#include "features/voice_enrollment/data/voice_enrollment.h"

#include "core/api/dio_client.h"
#include "core/api/http_client.h"
#include "core/utils/exception_text.h"
#include "core/utils/run_detached.h"

#include <QFile>
#include <QPointer>

namespace orvel {

VoiceEnrollmentRemote::VoiceEnrollmentRemote(DioClient &dio)
    : m_dio(dio), m_clock(dio.rawClient().clock())
{
}

QCoro::Task<OwnerVoiceStatus> VoiceEnrollmentRemote::getStatus()
{
    HttpRequest request;
    request.path = QStringLiteral("/voice-gate/owner-status");
    const HttpResponse response = co_await m_dio.rawClient().send(std::move(request));
    co_return OwnerVoiceStatus::fromJson(response.data);
}

QCoro::Task<OwnerVoiceStatus> VoiceEnrollmentRemote::enroll(QString path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the recording");
    MultipartForm form;
    form.addFile(QStringLiteral("audio"), QStringLiteral("enroll.wav"), file.readAll(),
                 "audio/wav");
    // The form already holds the bytes, so the file need not stay open during the upload.
    file.close();
    HttpRequest request;
    request.method = "POST";
    request.path = QStringLiteral("/voice-gate/enroll");
    request.body = std::move(form);
    // Taken before the wait because this object may be destroyed during it; throwIfGone() then
    // ends the coroutine before m_clock is touched.
    const AliveGuard alive = m_alive.guard();
    const HttpResponse response = co_await m_dio.rawClient().send(std::move(request));
    alive.throwIfGone("voice enrollment");
    const Json &body = response.data;
    if (!body.is_object())
        throw JsonFormatError("enroll: expected an object");
    OwnerVoiceStatus status;
    // Only a JSON true counts: a missing "ok", 1 or "true" all give false without an error.
    status.enrolled = body.contains("ok") && body["ok"].is_boolean() && body["ok"].get<bool>();
    if (body.contains("speakerId") && body["speakerId"].is_string())
        status.speakerId = toQString(body["speakerId"].get<std::string>());
    // The local time at which the answer was handled, not a value from the server.
    status.enrolledAt = m_clock.nowUtc();
    co_return status;
}

QCoro::Task<> VoiceEnrollmentRemote::deleteOwner()
{
    HttpRequest request;
    request.method = "DELETE";
    request.path = QStringLiteral("/voice-gate/owner");
    co_await m_dio.rawClient().send(std::move(request));
}

VoiceEnrollmentBloc::VoiceEnrollmentBloc(VoiceEnrollmentRepository &repository, QObject *parent)
    : QObject(parent), m_repository(repository)
{
}

void VoiceEnrollmentBloc::emitState(enrollment::State state)
{
    // An equal state raises no signal, so a repeated Reset stays silent.
    if (state == m_state)
        return;
    // Stored before the signal, so that slots already read the new state.
    m_state = std::move(state);
    emit stateChanged();
}

void VoiceEnrollmentBloc::add(enrollment::Event event)
{
    using namespace enrollment;
    // The last branch takes every event not named before it and starts a deletion, so a new event
    // type needs its own branch above.
    std::visit(
        [this](auto &e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, Check>)
                runDetached(onCheck(), QStringLiteral("[VoiceEnrollment] check"));
            else if constexpr (std::is_same_v<E, StartRecording>)
                emitState(Recording{});
            else if constexpr (std::is_same_v<E, Submit>)
                runDetached(onSubmit(e.path), QStringLiteral("[VoiceEnrollment] submit"));
            else if constexpr (std::is_same_v<E, Reset>)
                emitState(Idle{});
            else
                runDetached(onDelete(), QStringLiteral("[VoiceEnrollment] delete"));
        },
        event);
}

namespace {
} // namespace

QCoro::Task<> VoiceEnrollmentBloc::onCheck()
{
    // The bloc may be destroyed during the wait, so the result is gathered in a local and
    // published only if the bloc still exists.
    QPointer<VoiceEnrollmentBloc> self(this);
    emitState(enrollment::Idle{true});
    enrollment::State next;
    try {
        const OwnerVoiceStatus status = co_await m_repository.getStatus();
        if (status.enrolled)
            next = enrollment::Enrolled{status.speakerId};
        else
            next = enrollment::NotEnrolled{};
    } catch (const std::exception &e) {
        next = enrollment::Failed{exceptionText(e)};
    }
    if (self)
        emitState(std::move(next));
}

QCoro::Task<> VoiceEnrollmentBloc::onSubmit(QString path)
{
    QPointer<VoiceEnrollmentBloc> self(this);
    emitState(enrollment::Submitting{});
    enrollment::State next;
    // A failure is caught and runs on past this block, so the recording is removed then too, and
    // another attempt needs a new file.
    try {
        const OwnerVoiceStatus status = co_await m_repository.enroll(path);
        if (status.enrolled)
            next = enrollment::Enrolled{status.speakerId};
        else
            next = enrollment::Failed{enrollment::kEnrollRejected};
    } catch (const std::exception &e) {
        next = enrollment::Failed{exceptionText(e)};
    }
    // The voice sample does not stay on disk once it has been sent.
    QFile::remove(path);
    if (self)
        emitState(std::move(next));
}

QCoro::Task<> VoiceEnrollmentBloc::onDelete()
{
    QPointer<VoiceEnrollmentBloc> self(this);
    emitState(enrollment::Idle{true});
    enrollment::State next;
    try {
        co_await m_repository.deleteOwner();
        // The call returns no status, so finishing without an exception is what counts as deleted.
        next = enrollment::NotEnrolled{};
    } catch (const std::exception &e) {
        next = enrollment::Failed{exceptionText(e)};
    }
    if (self)
        emitState(std::move(next));
}

} // namespace orvel
