#pragma once

#include "features/kyc/domain/kyc_entities.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <variant>

namespace orvel {

class IKycRepository;

#define ORVEL_KYC_VALUE(Name)                                                                      \
    static constexpr const char *name = #Name;                                                     \
    bool operator==(const Name &) const = default;

// --- events ----------------------------------------------------------------------------------

struct KycStatusRequested
{
    ORVEL_KYC_VALUE(KycStatusRequested)
};
struct KycStartRequested
{
    ORVEL_KYC_VALUE(KycStartRequested)
};
struct KycSdkCompleted
{
    ORVEL_KYC_VALUE(KycSdkCompleted)
};
// A form that reports its own failure (none on this platform).
struct KycSdkFailed
{
    QString error;
    ORVEL_KYC_VALUE(KycSdkFailed)
};
struct KycApplicantDataRequested
{
    ORVEL_KYC_VALUE(KycApplicantDataRequested)
};
using KycEvent = std::variant<KycStatusRequested, KycStartRequested, KycSdkCompleted,
                              KycSdkFailed, KycApplicantDataRequested>;

// --- states ----------------------------------------------------------------------------------

struct KycInitial
{
    ORVEL_KYC_VALUE(KycInitial)
};
struct KycLoading
{
    ORVEL_KYC_VALUE(KycLoading)
};
struct KycStatusLoaded
{
    QString status; // free text: a status this client does not know passes through
    std::optional<QString> rejectionReason;
    std::optional<QString> verifiedAt;
    std::optional<SumsubApplicantEntity> applicantData;
    bool inProgress = false;
    ORVEL_KYC_VALUE(KycStatusLoaded)
};
struct KycApplicantDataLoading
{
    QString status;
    std::optional<QString> verifiedAt;
    ORVEL_KYC_VALUE(KycApplicantDataLoading)
};
// The service started the vendor's flow; `url` is the form's address (may be empty). It may
// carry the vendor's access token: it stays in memory and is never logged or shown.
struct KycSdkReady
{
    QString url;
    ORVEL_KYC_VALUE(KycSdkReady)
};
struct KycSdkDone
{
    ORVEL_KYC_VALUE(KycSdkDone)
};
struct KycError
{
    QString message; // an error key or the service's own text
    ORVEL_KYC_VALUE(KycError)
};
using KycState = std::variant<KycInitial, KycLoading, KycStatusLoaded, KycApplicantDataLoading,
                              KycSdkReady, KycSdkDone, KycError>;

#undef ORVEL_KYC_VALUE

// Identity verification: the status, the vendor's applicant data once verified, and the start
// of the vendor's web form. Each event's handler runs as its own task; states appear in the
// order the requests end; a state equal to the current one is not published again.
class KycBloc : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the registry")
    Q_PROPERTY(QString state READ stateName NOTIFY stateChanged)
    Q_PROPERTY(QString status READ status NOTIFY stateChanged)
    Q_PROPERTY(QString message READ message NOTIFY stateChanged)
public:
    static inline const QString kFailedToLoadStatus =
        QStringLiteral("error.failedToLoadKycStatus");
    static inline const QString kFailedToLoadData = QStringLiteral("error.failedToLoadKycData");
    static inline const QString kFailedToStart = QStringLiteral("error.failedToStartKyc");

    explicit KycBloc(IKycRepository &repository, QObject *parent = nullptr);
    ~KycBloc() override;

    void add(KycEvent event);
    const KycState &state() const { return m_state; }
    QString stateName() const;
    // The status of a loaded or data-loading state, else empty.
    QString status() const;
    QString message() const;

    Q_INVOKABLE void requestStatus() { add(KycStatusRequested{}); }

    // Back to KycInitial; answers still on their way publish nothing. For sign-out.
    void reset();
    static void resetAll();
    void close() { m_closed = true; }

signals:
    void stateChanged();

private:
    QCoro::Task<> loadStatus(quint64 generation);
    QCoro::Task<> loadApplicantData(quint64 generation);
    QCoro::Task<> start(quint64 generation);
    void publish(KycState state);

    IKycRepository &m_repository;
    KycState m_state = KycInitial{};
    quint64 m_generation = 0;
    bool m_closed = false;
};

} // namespace orvel
