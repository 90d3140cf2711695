/*
 * Turns verification events into published states. add() starts a coroutine for the three requests
 * and publishes directly for the SDK results; a coroutine publishes a loading state, awaits the
 * repository, then publishes the result or a KycError. A verified status leads on to a second
 * event that loads the applicant data. The generation taken in add() travels with the coroutine,
 * which drops its result if the bloc is gone or that generation is no longer live.
 */
#include "kyc_bloc.h"

#include "core/utils/run_detached.h"
#include "features/kyc/domain/kyc_repository.h"

#include <QPointer>

namespace orvel {

namespace {

// A text or null under `key`; anything else is a malformed status.
std::optional<QString> optionalText(const Json &map, const char *key)
{
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw JsonFormatError(std::string("kyc status.") + key + ": expected text or null");
    return toQString(it->get<std::string>());
}

// Strict about the texts but lenient about the flag: {"status": "VERIFIED", "inProgress": 1} loads
// with inProgress false, while a number under verifiedAt throws.
KycStatusLoaded readStatus(const Json &map)
{
    if (!map.is_object())
        throw JsonFormatError("kyc status: expected an object");
    const auto status = map.find("status");
    if (status == map.end() || !status->is_string())
        throw JsonFormatError("kyc status.status: expected text");
    KycStatusLoaded out;
    out.status = toQString(status->get<std::string>());
    out.rejectionReason = optionalText(map, "rejectionReason");
    out.verifiedAt = optionalText(map, "verifiedAt");
    const auto progress = map.find("inProgress");
    out.inProgress = progress != map.end() && progress->is_boolean() && progress->get<bool>();
    return out;
}

} // namespace

KycBloc::KycBloc(IKycRepository &repository, QObject *parent)
    : QObject(parent), StateHolder(this), m_repository(repository)
{
}

void KycBloc::add(KycEvent event)
{
    if (closed())
        return;
    const quint64 generation = currentGeneration();
    std::visit(
        [&](const auto &e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, KycStatusRequested>) {
                runDetached(loadStatus(generation), QStringLiteral("[KycBloc] status"));
            } else if constexpr (std::is_same_v<E, KycApplicantDataRequested>) {
                runDetached(loadApplicantData(generation),
                            QStringLiteral("[KycBloc] applicant data"));
            } else if constexpr (std::is_same_v<E, KycStartRequested>) {
                runDetached(start(generation), QStringLiteral("[KycBloc] start"));
            } else if constexpr (std::is_same_v<E, KycSdkCompleted>) {
                publish(KycSdkDone{});
            } else {
                // The remaining event carries an error text: "timeout" is published as
                // "verificationError:timeout".
                publish(KycError{QStringLiteral("verificationError:") + e.error});
            }
        },
        event);
}

QCoro::Task<> KycBloc::loadStatus(quint64 generation)
{
    // The await can outlast the bloc. The QPointer is null by then, so self is tested before
    // live(), which is a member call.
    QPointer<KycBloc> self(this);
    publish(KycLoading{});
    KycState next;
    try {
        const Json map = co_await m_repository.getKycStatus();
        next = readStatus(map);
    } catch (...) {
        next = KycError{serviceMessageOr(std::current_exception(), kFailedToLoadStatus)};
    }
    if (!self || !live(generation))
        co_return;
    const auto *loaded = std::get_if<KycStatusLoaded>(&next);
    // Worked out before the move below, after which loaded would point at a moved-from value.
    const bool verified = loaded && loaded->status == u"VERIFIED";
    publish(std::move(next));
    // Comes after publishing, since loadApplicantData takes status and verifiedAt from the current
    // state.
    if (verified)
        add(KycApplicantDataRequested{});
}

QCoro::Task<> KycBloc::loadApplicantData(quint64 generation)
{
    QPointer<KycBloc> self(this);
    // The fallback for a request made while no loaded status is held, for instance straight after
    // an error.
    QString status = QStringLiteral("VERIFIED");
    std::optional<QString> verifiedAt;
    // Copied out now, because publishing the loading state replaces the state that loaded points
    // into.
    if (const auto *loaded = std::get_if<KycStatusLoaded>(&state())) {
        status = loaded->status;
        verifiedAt = loaded->verifiedAt;
    }
    publish(KycApplicantDataLoading{status, verifiedAt});
    KycState next;
    try {
        SumsubApplicantEntity applicant = co_await m_repository.getApplicantData();
        // The remembered status and verifiedAt are put back, so the applicant is added without
        // asking for the status again.
        next = KycStatusLoaded{status, std::nullopt, verifiedAt, std::move(applicant), false};
    } catch (...) {
        next = KycError{serviceMessageOr(std::current_exception(), kFailedToLoadData)};
    }
    if (!self || !live(generation))
        co_return;
    publish(std::move(next));
}

QCoro::Task<> KycBloc::start(quint64 generation)
{
    QPointer<KycBloc> self(this);
    publish(KycLoading{});
    KycState next;
    try {
        const KycStartResponse answer = co_await m_repository.startKyc();
        // Only the web address goes into the state; the rest of the answer is dropped.
        next = KycSdkReady{answer.webSdkUrl};
    } catch (...) {
        next = KycError{serviceMessageOr(std::current_exception(), kFailedToStart)};
    }
    if (!self || !live(generation))
        co_return;
    publish(std::move(next));
}

// The status is still known while applicant data loads, so both states are looked at. In the
// others, KycLoading and KycError included, the result is empty.
QString KycBloc::status() const
{
    if (const auto *loaded = std::get_if<KycStatusLoaded>(&state()))
        return loaded->status;
    if (const auto *loading = std::get_if<KycApplicantDataLoading>(&state()))
        return loading->status;
    return QString();
}

QString KycBloc::message() const
{
    const auto *error = std::get_if<KycError>(&state());
    return error ? error->message : QString();
}

} // namespace orvel
