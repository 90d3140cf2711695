#pragma once

#include "core/utils/json.h"

#include <QObject>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <deque>
#include <optional>
#include <qcoro/qcorotask.h>
#include <variant>
#include <vector>

namespace orvel {

class Clock;
class DioClient;
class SecureStorageService;

// The consent request another application makes, read from a location's query.
struct OAuthAuthorizeParams
{
    QString clientId;
    QString redirectUri;
    QString scope;
    QString responseType = QStringLiteral("code");
    std::optional<QString> state;
    std::optional<QString> codeChallenge;
    std::optional<QString> codeChallengeMethod;
    std::optional<QString> nonce;

    // Missing keys take their defaults; never fails.
    static OAuthAuthorizeParams fromUri(const QUrl &location);
    // Under the query's own key names; absent optional values are left out.
    QVariantMap toVariantMap() const;
    // Back from toVariantMap(); missing keys take their defaults.
    static OAuthAuthorizeParams fromVariantMap(const QVariantMap &map);
    // "client_id", "redirect_uri", "scope", "response_type" always, then "state",
    // "code_challenge", "code_challenge_method", "nonce" when present, in this order.
    QList<QPair<QString, QString>> toQueryParameters() const;
    bool operator==(const OAuthAuthorizeParams &) const = default;
};

// One permission the requesting application asks for, as the service describes it.
struct ScopeDescriptor
{
    QString key;
    QString label;
    QString description;

    // Throws JsonFormatError naming the field.
    static ScopeDescriptor fromJson(const Json &json);
    Json toJson() const;
    bool operator==(const ScopeDescriptor &) const = default;
};

// What the service tells about a consent request.
struct GrantInfo
{
    QString clientName;
    std::optional<QString> clientLogo;
    std::vector<ScopeDescriptor> scopes;
    // The user approved this request before: approve without asking.
    bool remembered = false;

    // Throws JsonFormatError naming the field.
    static GrantInfo fromJson(const Json &json);
    Json toJson() const;
    bool operator==(const GrantInfo &) const = default;
};

struct OAuthApproveResult
{
    QString redirectUri;
    bool operator==(const OAuthApproveResult &) const = default;
};

class OAuthRemoteDatasource
{
public:
    explicit OAuthRemoteDatasource(DioClient &dio) : m_dio(dio) {}
    virtual ~OAuthRemoteDatasource() = default;

    // GET "/oauth/mobile/grant-info" with the params as the query.
    virtual QCoro::Task<GrantInfo> getGrantInfo(OAuthAuthorizeParams params);
    // POST "/oauth/mobile/approve" with the params as the JSON body; the answer's
    // "redirect_uri".
    virtual QCoro::Task<QString> approve(OAuthAuthorizeParams params);

private:
    DioClient &m_dio;
};

class OAuthRepository
{
public:
    virtual ~OAuthRepository() = default;
    virtual QCoro::Task<GrantInfo> getGrantInfo(OAuthAuthorizeParams params) = 0;
    virtual QCoro::Task<OAuthApproveResult> approve(OAuthAuthorizeParams params) = 0;
};

class OAuthRepositoryImpl final : public OAuthRepository
{
public:
    explicit OAuthRepositoryImpl(OAuthRemoteDatasource &remote) : m_remote(remote) {}

    QCoro::Task<GrantInfo> getGrantInfo(OAuthAuthorizeParams params) override;
    QCoro::Task<OAuthApproveResult> approve(OAuthAuthorizeParams params) override;

private:
    OAuthRemoteDatasource &m_remote;
};

// The slot "oauth_pending_v1" of the encrypted store.
class SecureStorageOAuthPending
{
public:
    explicit SecureStorageOAuthPending(SecureStorageService &storage) : m_storage(storage) {}
    SecureStorageService &storage() const { return m_storage; }

private:
    SecureStorageService &m_storage;
};

// One parked authorization request, kept across sign-in for a short while.
class OAuthPendingRequest
{
public:
    // How long a parked request stays valid.
    static constexpr qint64 kValidMicros = 300'000'000;

    OAuthPendingRequest(SecureStorageOAuthPending slot, Clock &clock) : m_slot(slot), m_clock(clock)
    {
    }

    // Parks `location` with the local time now, replacing any earlier one. Throws when the
    // store cannot be written.
    void save(const QString &location);
    // Reads and always clears the slot; the location when it was parked less than 300 s ago
    // and not in the future. Throws only when the store cannot be read.
    std::optional<QString> consume();

private:
    SecureStorageOAuthPending m_slot;
    Clock &m_clock;
};

struct LoadGrantInfo
{
    OAuthAuthorizeParams params;
};
struct ApprovePressed
{
};
struct CancelPressed
{
};
using OAuthAuthorizeEvent = std::variant<LoadGrantInfo, ApprovePressed, CancelPressed>;

struct OAuthInitial
{
    bool operator==(const OAuthInitial &) const = default;
};
struct OAuthLoading
{
    bool operator==(const OAuthLoading &) const = default;
};
struct OAuthAutoApproving
{
    bool operator==(const OAuthAutoApproving &) const = default;
};
struct OAuthConsentRequired
{
    GrantInfo info;
    OAuthAuthorizeParams params;
    bool operator==(const OAuthConsentRequired &) const = default;
};
struct OAuthApproving
{
    GrantInfo info;
    OAuthAuthorizeParams params;
    bool operator==(const OAuthApproving &) const = default;
};
struct OAuthSuccess
{
    QString redirectUri;
    bool operator==(const OAuthSuccess &) const = default;
};
struct OAuthCancelled
{
    // Built from the request's own redirect address, which passed isOpenableRedirect() when
    // the request was loaded; checked again before it is handed to the system.
    QString redirectUri;
    bool operator==(const OAuthCancelled &) const = default;
};
struct OAuthFailure
{
    QString message;
    OAuthAuthorizeParams params;
    bool operator==(const OAuthFailure &) const = default;
};
using OAuthAuthorizeState =
    std::variant<OAuthInitial, OAuthLoading, OAuthAutoApproving, OAuthConsentRequired,
                 OAuthApproving, OAuthSuccess, OAuthCancelled, OAuthFailure>;

// `redirect` with its whole query replaced by "error=access_denied" and, when given, the
// request's "state".
QUrl oauthCancelRedirect(const QUrl &redirect, const std::optional<QString> &state);
// Whether a redirect (the request's, the approval's or the cancel's) may be handed to the
// system: https, http to a loopback host, or a reverse-domain private-use scheme (one with a
// "."), the forms native OAuth clients register. A request naming anything else (a local
// file, a script, this client's own scheme) is refused before the service is asked.
bool isOpenableRedirect(const QUrl &redirect);
// Whether the approval's redirect address is the one the request registered: the same
// scheme, host, port and path (the query carries the code and may differ); no user part and
// no fragment.
bool isRegisteredRedirect(const QString &answered, const QString &requested);

// The consent state holder; a new one for each consent page, closed with it. Events run one
// at a time in arrival order.
class OAuthAuthorizeBloc : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made for each consent page")
    Q_PROPERTY(QString state READ stateName NOTIFY stateChanged)
    Q_PROPERTY(QString clientName READ clientName NOTIFY stateChanged)
    Q_PROPERTY(QString clientLogo READ clientLogo NOTIFY stateChanged)
    Q_PROPERTY(QVariantList scopes READ scopes NOTIFY stateChanged)
    Q_PROPERTY(QString message READ message NOTIFY stateChanged)
    Q_PROPERTY(QString redirectUri READ redirectUri NOTIFY stateChanged)
public:
    explicit OAuthAuthorizeBloc(OAuthRepository &repository, QObject *parent = nullptr);

    void add(OAuthAuthorizeEvent event);
    const OAuthAuthorizeState &state() const { return m_state; }
    QString stateName() const;
    QString clientName() const;
    QString clientLogo() const;
    // [{"label", "description"}] in the service's order.
    QVariantList scopes() const;
    QString message() const;
    QString redirectUri() const;

    // The events, for the view; `arguments` are the page's (OAuthAuthorizeParams::toVariantMap).
    Q_INVOKABLE void load(const QVariantMap &arguments);
    Q_INVOKABLE void approve() { add(ApprovePressed{}); }
    Q_INVOKABLE void cancel() { add(CancelPressed{}); }

signals:
    void stateChanged();

private:
    QCoro::Task<> drain();
    QCoro::Task<> handle(OAuthAuthorizeEvent event);
    void emitState(OAuthAuthorizeState state);
    void refuseRedirect(const OAuthAuthorizeParams &params);
    void refuseRequest(const OAuthAuthorizeParams &params);
    const GrantInfo *shownInfo() const;

    OAuthRepository &m_repository;
    OAuthAuthorizeState m_state = OAuthInitial{};
    std::optional<OAuthAuthorizeParams> m_lastParams;
    std::optional<GrantInfo> m_lastInfo;
    // The params m_lastInfo was loaded for.
    std::optional<OAuthAuthorizeParams> m_infoParams;
    std::deque<OAuthAuthorizeEvent> m_queue;
    bool m_draining = false;
};

} // namespace orvel
