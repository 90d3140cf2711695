#include "kyc_bloc.h"

#include "core/utils/live_instances.h"
#include "core/api/api_exception.h"
#include "core/utils/run_detached.h"
#include "features/kyc/domain/kyc_repository.h"

#include <QPointer>
#include <QQmlEngine>

namespace orvel {

namespace {

// The service's message, else the handler's own key.
QString errorText(std::exception_ptr error, const QString &ownKey)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        return e.message();
    } catch (...) {
        return ownKey;
    }
}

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
    : QObject(parent), m_repository(repository)
{
    // Owned by the root scope; QML must never collect it.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
    LiveInstances<KycBloc>::join(this);
}

KycBloc::~KycBloc()
{
    m_closed = true;
    LiveInstances<KycBloc>::leave(this);
}

void KycBloc::resetAll()
{
    LiveInstances<KycBloc>::resetAll();
}

void KycBloc::reset()
{
    ++m_generation;
    publish(KycInitial{});
}

void KycBloc::add(KycEvent event)
{
    if (m_closed)
        return;
    const quint64 generation = m_generation;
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
                publish(KycError{QStringLiteral("verificationError:") + e.error});
            }
        },
        event);
}

QCoro::Task<> KycBloc::loadStatus(quint64 generation)
{
    QPointer<KycBloc> self(this);
    publish(KycLoading{});
    KycState next;
    try {
        const Json map = co_await m_repository.getKycStatus();
        next = readStatus(map);
    } catch (...) {
        next = KycError{errorText(std::current_exception(), kFailedToLoadStatus)};
    }
    if (!self || generation != m_generation)
        co_return;
    const auto *loaded = std::get_if<KycStatusLoaded>(&next);
    const bool verified = loaded && loaded->status == u"VERIFIED";
    publish(std::move(next));
    if (verified)
        add(KycApplicantDataRequested{});
}

QCoro::Task<> KycBloc::loadApplicantData(quint64 generation)
{
    QPointer<KycBloc> self(this);
    QString status = QStringLiteral("VERIFIED");
    std::optional<QString> verifiedAt;
    if (const auto *loaded = std::get_if<KycStatusLoaded>(&m_state)) {
        status = loaded->status;
        verifiedAt = loaded->verifiedAt;
    }
    publish(KycApplicantDataLoading{status, verifiedAt});
    KycState next;
    try {
        SumsubApplicantEntity applicant = co_await m_repository.getApplicantData();
        next = KycStatusLoaded{status, std::nullopt, verifiedAt, std::move(applicant), false};
    } catch (...) {
        next = KycError{errorText(std::current_exception(), kFailedToLoadData)};
    }
    if (!self || generation != m_generation)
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
        next = KycSdkReady{answer.webSdkUrl};
    } catch (...) {
        next = KycError{errorText(std::current_exception(), kFailedToStart)};
    }
    if (!self || generation != m_generation)
        co_return;
    publish(std::move(next));
}

void KycBloc::publish(KycState state)
{
    if (m_closed || state == m_state)
        return;
    m_state = std::move(state);
    emit stateChanged();
}

QString KycBloc::stateName() const
{
    return std::visit([](const auto &s) { return QString::fromLatin1(s.name); }, m_state);
}

QString KycBloc::status() const
{
    if (const auto *loaded = std::get_if<KycStatusLoaded>(&m_state))
        return loaded->status;
    if (const auto *loading = std::get_if<KycApplicantDataLoading>(&m_state))
        return loading->status;
    return QString();
}

QString KycBloc::message() const
{
    const auto *error = std::get_if<KycError>(&m_state);
    return error ? error->message : QString();
}

} // namespace orvel
