#pragma once

#include "features/kyc/domain/kyc_entities.h"
#include "features/shared/state_holder.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <variant>

namespace orvel {

class IKycRepository;

// --- events ----------------------------------------------------------------------------------

struct KycStatusRequested
{
    ORVEL_STATE_VALUE(KycStatusRequested)
};
struct KycStartRequested
{
    ORVEL_STATE_VALUE(KycStartRequested)
};
struct KycSdkCompleted
{
    ORVEL_STATE_VALUE(KycSdkCompleted)
};
// A form that reports its own failure (none on this platform).
struct KycSdkFailed
{
    QString error;
    ORVEL_STATE_VALUE(KycSdkFailed)
};
struct KycApplicantDataRequested
{
    ORVEL_STATE_VALUE(KycApplicantDataRequested)
};
using KycEvent = std::variant<KycStatusRequested, KycStartRequested, KycSdkCompleted,
                              KycSdkFailed, KycApplicantDataRequested>;

// --- states ----------------------------------------------------------------------------------

struct KycInitial
{
    ORVEL_STATE_VALUE(KycInitial)
};
struct KycLoading
{
    ORVEL_STATE_VALUE(KycLoading)
};
struct KycStatusLoaded
{
    QString status; // free text: a status this client does not know passes through
    std::optional<QString> rejectionReason;
    std::optional<QString> verifiedAt;
    std::optional<SumsubApplicantEntity> applicantData;
    bool inProgress = false;
    ORVEL_STATE_VALUE(KycStatusLoaded)
};
struct KycApplicantDataLoading
{
    QString status;
    std::optional<QString> verifiedAt;
    ORVEL_STATE_VALUE(KycApplicantDataLoading)
};
// The service started the vendor's flow; `url` is the form's address (may be empty). It may
// carry the vendor's access token: it stays in memory and is never logged or shown.
struct KycSdkReady
{
    QString url;
    ORVEL_STATE_VALUE(KycSdkReady)
};
struct KycSdkDone
{
    ORVEL_STATE_VALUE(KycSdkDone)
};
struct KycError
{
    QString message; // an error key or the service's own text
    ORVEL_STATE_VALUE(KycError)
};
using KycState = std::variant<KycInitial, KycLoading, KycStatusLoaded, KycApplicantDataLoading,
                              KycSdkReady, KycSdkDone, KycError>;

// Identity verification: the status, the vendor's applicant data once verified, and the start
// of the vendor's web form. Each event's handler runs as its own task; states appear in the
// order the requests end; a state equal to the current one is not published again.
class KycBloc : public QObject, public StateHolder<KycBloc, KycState>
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

    void add(KycEvent event);
    // The status of a loaded or data-loading state, else empty.
    QString status() const;
    QString message() const;

    Q_INVOKABLE void requestStatus() { add(KycStatusRequested{}); }

signals:
    void stateChanged();

private:
    QCoro::Task<> loadStatus(quint64 generation);
    QCoro::Task<> loadApplicantData(quint64 generation);
    QCoro::Task<> start(quint64 generation);

    IKycRepository &m_repository;
};

} // namespace orvel
