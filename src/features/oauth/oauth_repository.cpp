/*
 * Carries an OAuth authorization request from its link to the address that answers the client.
 * Parameters are read from a URL or a map, the repository passes grant and approval calls to the
 * remote data source, and the bloc works through queued events one at a time, publishing a state
 * at each stage. Approve and cancel do nothing until a load has brought grant info. The redirect
 * address is checked before the service is asked and compared again with the one an approval
 * returns. A request can also be parked in secure storage and taken out later, within its validity
 * period.
 */
#include "oauth_repository.h"

#include "l10n/localization.h"

#include "core/api/api_exception.h"
#include "core/api/dio_client.h"
#include "core/services/secure_storage_service.h"
#include "core/storage/secure_storage.h"
#include "core/utils/clock.h"
#include "core/utils/iso_date_time.h"
#include "core/utils/json.h"
#include "core/utils/logging.h"
#include "core/utils/run_detached.h"

#include <QHostAddress>
#include <QPointer>
#include <QUrlQuery>

namespace orvel {

namespace {

// The request's fields from any source of named values, with the defaults of a request that
// leaves them out.
template <typename Lookup> OAuthAuthorizeParams paramsFrom(const Lookup &value)
{
    // The first three fields turn into empty strings when missing, while the last four stay unset,
    // so a later copy of the request can leave them out again. A default replaces a missing value
    // only: a response type that is present but empty stays empty.
    OAuthAuthorizeParams p;
    p.clientId = value("client_id").value_or(QString());
    p.redirectUri = value("redirect_uri").value_or(QString());
    p.scope = value("scope").value_or(QString());
    p.responseType = value("response_type").value_or(QStringLiteral("code"));
    p.state = value("state");
    p.codeChallenge = value("code_challenge");
    p.codeChallengeMethod = value("code_challenge_method");
    p.nonce = value("nonce");
    return p;
}

} // namespace

OAuthAuthorizeParams OAuthAuthorizeParams::fromUri(const QUrl &location)
{
    // Authorization requests are form-encoded: "+" stands for a space.
    QString encoded = location.query(QUrl::FullyEncoded);
    // Has to happen before decoding, when the two kinds of plus can still be told apart: "a+b"
    // becomes "a%20b" and decodes to "a b", while "a%2Bb" is untouched and decodes to "a+b".
    encoded.replace(u'+', QStringLiteral("%20"));
    const QUrlQuery query(encoded);
    const auto value = [&](const char *key) -> std::optional<QString> {
        const QString k = QString::fromLatin1(key);
        // Asked separately because queryItemValue() returns an empty string for a missing key as
        // well, which would make an absent state look like an empty one.
        if (!query.hasQueryItem(k))
            return std::nullopt;
        return query.queryItemValue(k, QUrl::FullyDecoded);
    };
    return paramsFrom(value);
}

// Uses the keys that fromVariantMap() looks up, so a request survives the trip through the
// screen's arguments. Unset optional fields get no entry and come back unset.
QVariantMap OAuthAuthorizeParams::toVariantMap() const
{
    QVariantMap m{{QStringLiteral("client_id"), clientId},
                  {QStringLiteral("redirect_uri"), redirectUri},
                  {QStringLiteral("scope"), scope},
                  {QStringLiteral("response_type"), responseType}};
    if (state)
        m.insert(QStringLiteral("state"), *state);
    if (codeChallenge)
        m.insert(QStringLiteral("code_challenge"), *codeChallenge);
    if (codeChallengeMethod)
        m.insert(QStringLiteral("code_challenge_method"), *codeChallengeMethod);
    if (nonce)
        m.insert(QStringLiteral("nonce"), *nonce);
    return m;
}

OAuthAuthorizeParams OAuthAuthorizeParams::fromVariantMap(const QVariantMap &map)
{
    const auto value = [&](const char *key) -> std::optional<QString> {
        const auto it = map.constFind(QString::fromLatin1(key));
        if (it == map.constEnd())
            return std::nullopt;
        return it->toString();
    };
    return paramsFrom(value);
}

// Serves both calls to the service: as the query of the grant info request and as the source of
// the approval's body. The four basic fields are present even when empty; the optional ones appear
// only when set.
QList<QPair<QString, QString>> OAuthAuthorizeParams::toQueryParameters() const
{
    QList<QPair<QString, QString>> out{{QStringLiteral("client_id"), clientId},
                                       {QStringLiteral("redirect_uri"), redirectUri},
                                       {QStringLiteral("scope"), scope},
                                       {QStringLiteral("response_type"), responseType}};
    if (state)
        out.append({QStringLiteral("state"), *state});
    if (codeChallenge)
        out.append({QStringLiteral("code_challenge"), *codeChallenge});
    if (codeChallengeMethod)
        out.append({QStringLiteral("code_challenge_method"), *codeChallengeMethod});
    if (nonce)
        out.append({QStringLiteral("nonce"), *nonce});
    return out;
}

void OAuthPendingRequest::save(const QString &location)
{
    // The time is stored beside the address so that consume() can work out the entry's age. Every
    // save uses the same key, so there is a single slot for a parked request.
    Json entry = Json::object();
    entry["uri"] = toStd(location);
    entry["savedAt"] = toStd(IsoDateTime::fromQDateTime(m_clock.nowLocal()).toIsoString());
    m_slot.storage().write(SecureStorageService::kOAuthPending, dumpJson(entry));
}

// Hands out a parked request once. The entry is removed before it is examined, so a malformed or
// expired one is used up too. A failed removal is only logged, but an exception from the read
// itself reaches the caller.
std::optional<QString> OAuthPendingRequest::consume()
{
    const std::optional<QString> raw = m_slot.storage().read(SecureStorageService::kOAuthPending);
    if (!raw)
        return std::nullopt;
    try {
        m_slot.storage().storage().remove(SecureStorageService::kOAuthPending);
    } catch (const std::exception &e) {
        // The entry expires by its age anyway; the caller still gets its answer.
        qCWarning(lcSecureStorage).noquote()
            << "[SecureStorage] pending OAuth request not cleared: " + QString::fromUtf8(e.what());
    }
    const std::optional<Json> parsed = parseJson(*raw);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const Json &entry = *parsed;
    const std::optional<QString> uri = stringAt(entry, "uri");
    const std::optional<QString> savedAt = stringAt(entry, "savedAt");
    if (!uri || !savedAt)
        return std::nullopt;
    const std::optional<IsoDateTime> saved = IsoDateTime::parse(*savedAt);
    if (!saved)
        return std::nullopt;
    // Both sides are in microseconds, hence the factor 1000: an entry saved two seconds ago has an
    // age of 2,000,000. An age of exactly kValidMicros is already too old, and a negative one, as
    // after the clock was set back, is refused as well.
    const qint64 age = m_clock.nowUtc().toMSecsSinceEpoch() * 1000 - saved->microsSinceEpoch();
    if (age < 0 || age >= kValidMicros)
        return std::nullopt;
    return *uri;
}

// ---------------------------------------------------------------------------------------------

namespace {

// Being noreturn, it lets callers use the field right after the check. The message names record
// and field, as in: scope: bad field "label".
[[noreturn]] void badField(const char *record, const char *key)
{
    throw JsonFormatError(std::string(record) + ": bad field \"" + key + '"');
}

// Missing, null and non-string values throw; an empty string is accepted.
QString requiredText(const Json &json, const char *record, const char *key)
{
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string())
        badField(record, key);
    return toQString(it->get<std::string>());
}

} // namespace

ScopeDescriptor ScopeDescriptor::fromJson(const Json &json)
{
    if (!json.is_object())
        throw JsonFormatError("scope: not an object");
    // The braces evaluate their items from left to right, so with several bad fields the error
    // names the first one.
    return {requiredText(json, "scope", "key"), requiredText(json, "scope", "label"),
            requiredText(json, "scope", "description")};
}

Json ScopeDescriptor::toJson() const
{
    Json json = Json::object();
    json["key"] = toStd(key);
    json["label"] = toStd(label);
    json["description"] = toStd(description);
    return json;
}

// Strict about every field but the logo, which may be missing or null. An empty scope list is
// accepted, but one malformed scope throws and rejects the whole answer.
GrantInfo GrantInfo::fromJson(const Json &json)
{
    if (!json.is_object())
        throw JsonFormatError("grant info: not an object");
    GrantInfo info;
    info.clientName = requiredText(json, "grant info", "client_name");
    const auto logo = json.find("client_logo");
    if (logo != json.end() && !logo->is_null()) {
        if (!logo->is_string())
            badField("grant info", "client_logo");
        info.clientLogo = toQString(logo->get<std::string>());
    }
    const auto scopes = json.find("scopes");
    if (scopes == json.end() || !scopes->is_array())
        badField("grant info", "scopes");
    for (const Json &scope : *scopes)
        info.scopes.push_back(ScopeDescriptor::fromJson(scope));
    const auto remembered = json.find("remembered");
    if (remembered == json.end() || !remembered->is_boolean())
        badField("grant info", "remembered");
    info.remembered = remembered->get<bool>();
    return info;
}

Json GrantInfo::toJson() const
{
    Json json = Json::object();
    json["client_name"] = toStd(clientName);
    // An absent logo is written as an explicit null, which fromJson() reads back as absent.
    json["client_logo"] = clientLogo ? Json(toStd(*clientLogo)) : Json(nullptr);
    Json list = Json::array();
    for (const ScopeDescriptor &s : scopes)
        list.push_back(s.toJson());
    json["scopes"] = std::move(list);
    json["remembered"] = remembered;
    return json;
}

// The parameters are taken by value so that they live in the coroutine's frame while the request
// is suspended, whatever the caller does with its own copy.
QCoro::Task<GrantInfo> OAuthRemoteDatasource::getGrantInfo(OAuthAuthorizeParams params)
{
    const QueryParams query = params.toQueryParameters();
    const Json body = co_await m_dio.get(QStringLiteral("/oauth/mobile/grant-info"), query);
    co_return GrantInfo::fromJson(body);
}

QCoro::Task<QString> OAuthRemoteDatasource::approve(OAuthAuthorizeParams params)
{
    Json body = Json::object();
    for (const auto &[key, value] : params.toQueryParameters())
        body[toStd(key)] = toStd(value);
    const Json answer = co_await m_dio.post(QStringLiteral("/oauth/mobile/approve"), body);
    // An approval without a redirect address gives the caller nothing to open, so it is reported
    // as a malformed answer.
    const std::optional<QString> redirect = stringAt(answer, "redirect_uri");
    if (!redirect)
        throw JsonFormatError("approve: bad field \"redirect_uri\"");
    co_return *redirect;
}

QCoro::Task<GrantInfo> OAuthRepositoryImpl::getGrantInfo(OAuthAuthorizeParams params)
{
    co_return co_await m_remote.getGrantInfo(std::move(params));
}

QCoro::Task<OAuthApproveResult> OAuthRepositoryImpl::approve(OAuthAuthorizeParams params)
{
    QString redirect = co_await m_remote.approve(std::move(params));
    co_return OAuthApproveResult{std::move(redirect)};
}

// ---------------------------------------------------------------------------------------------

QUrl oauthCancelRedirect(const QUrl &redirect, const std::optional<QString> &state)
{
    QUrl url = redirect;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("error"), QStringLiteral("access_denied"));
    // Without a state the parameter is left out. A state of "a+b&c" is sent as "a%2Bb%26c", so its
    // "&" does not start another parameter.
    if (state) {
        // QUrlQuery leaves "+", "&" and "=" of a value alone; encode them so the state comes
        // back to the client as it sent it.
        QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(*state));
        query.addQueryItem(QStringLiteral("state"), encoded);
    }
    url.setQuery(query);
    return url;
}

// Tells whether an approval's address leads to the place the request named. Scheme, host, port and
// path must agree; the query takes no part, since an approval's answer carries its parameters
// there.
bool isRegisteredRedirect(const QString &answered, const QString &requested)
{
    const QUrl a(answered, QUrl::StrictMode);
    const QUrl r(requested, QUrl::StrictMode);
    // Relative addresses are refused here; two of them would otherwise agree on an empty scheme
    // and an empty host.
    if (!a.isValid() || !r.isValid() || a.scheme().isEmpty() || r.scheme().isEmpty())
        return false;
    // QUrl compares schemes and hosts in lower case and the path as it decodes it, so an
    // encoded "/" or ".." cannot make another path look equal.
    const auto port = [](const QUrl &u) {
        // Fills in the default port, so an https address with ":443" equals one without a port.
        // Other schemes have no default here: -1 equals only another address that names no port.
        const QString s = u.scheme().toLower();
        return u.port(s == u"https" ? 443 : s == u"http" ? 80 : -1);
    };
    // User info must be empty on both sides, not merely equal, and the answered address may carry
    // no fragment. The encoded paths are compared, so "%2F" and "/" stay different.
    return a.scheme().compare(r.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(r.host(), Qt::CaseInsensitive) == 0 && port(a) == port(r) &&
           a.userInfo().isEmpty() && a.userInfo() == r.userInfo() &&
           a.path(QUrl::FullyEncoded) == r.path(QUrl::FullyEncoded) && a.fragment().isEmpty();
}

// Decides by scheme whether a redirect may be handed to the system: https needs a host, http must
// point at this machine, and any other scheme has to look like an application's own.
bool isOpenableRedirect(const QUrl &redirect)
{
    if (!redirect.isValid() || redirect.scheme().isEmpty())
        return false;
    const QString scheme = redirect.scheme().toLower();
    if (scheme == u"https")
        return !redirect.host().isEmpty();
    if (scheme == u"http") {
        const QString host = redirect.host();
        if (host.compare(u"localhost", Qt::CaseInsensitive) == 0)
            return true;
        // Parses numeric addresses only and looks up no name, so a host name other than
        // "localhost" gives a null address and is refused.
        const QHostAddress address(host);
        return !address.isNull() && address.isLoopback();
    }
    // Our own scheme would hand the denial back to this client.
    return scheme.contains(u'.') && !scheme.startsWith(u"orvelid");
}

OAuthAuthorizeBloc::OAuthAuthorizeBloc(OAuthRepository &repository, QObject *parent)
    : QObject(parent), m_repository(repository)
{
}

QString OAuthAuthorizeBloc::stateName() const
{
    // Picked by the variant's index, so the names must keep the order of the alternatives in
    // OAuthAuthorizeState. A new alternative needs its name at the same position, or the lookup
    // returns a wrong name or reads past the end.
    static const char *const names[] = {
        "OAuthInitial",   "OAuthLoading", "OAuthAutoApproving", "OAuthConsentRequired",
        "OAuthApproving", "OAuthSuccess", "OAuthCancelled",     "OAuthFailure"};
    return QString::fromLatin1(names[m_state.index()]);
}

// The grant info of the current state, or null in states that carry none, for which the getters
// below return empty values. OAuthApproving carries it too, so the client and its scopes stay
// visible during the approval. The pointer leads into m_state and must not be kept across
// emitState().
const GrantInfo *OAuthAuthorizeBloc::shownInfo() const
{
    if (const auto *s = std::get_if<OAuthConsentRequired>(&m_state))
        return &s->info;
    if (const auto *s = std::get_if<OAuthApproving>(&m_state))
        return &s->info;
    return nullptr;
}

QString OAuthAuthorizeBloc::clientName() const
{
    const GrantInfo *info = shownInfo();
    return info ? info->clientName : QString();
}

QString OAuthAuthorizeBloc::clientLogo() const
{
    const GrantInfo *info = shownInfo();
    return info ? info->clientLogo.value_or(QString()) : QString();
}

QVariantList OAuthAuthorizeBloc::scopes() const
{
    QVariantList out;
    if (const GrantInfo *info = shownInfo()) {
        for (const ScopeDescriptor &s : info->scopes) {
            out << QVariantMap{{QStringLiteral("label"), s.label},
                               {QStringLiteral("description"), s.description}};
        }
    }
    return out;
}

QString OAuthAuthorizeBloc::message() const
{
    const auto *f = std::get_if<OAuthFailure>(&m_state);
    return f ? f->message : QString();
}

// After success this is the address the service returned, after cancelling the one built here with
// the denial. It is empty in the other states.
QString OAuthAuthorizeBloc::redirectUri() const
{
    if (const auto *s = std::get_if<OAuthSuccess>(&m_state))
        return s->redirectUri;
    if (const auto *s = std::get_if<OAuthCancelled>(&m_state))
        return s->redirectUri;
    return {};
}

void OAuthAuthorizeBloc::refuseRedirect(const OAuthAuthorizeParams &params)
{
    // The answer would be handed to the desktop's opener: only the address the application
    // asked for may be, whatever scheme or host the service names.
    qCWarning(lcOAuth).noquote() << "[OAuth] " + params.clientId +
                                        ": the approval's redirect differs from the request's; "
                                        "nothing opened";
    emitState(OAuthFailure{Localization::instance().current().oauthRedirectMismatch(), params});
}

// Client id and scheme come from the link as well, so they are cut to 64 and 32 characters to keep
// a long link from flooding the log.
void OAuthAuthorizeBloc::refuseRequest(const OAuthAuthorizeParams &params)
{
    // A link anyone can make names this address: name its scheme only.
    qCWarning(lcOAuth).noquote()
        << "[OAuth] " + params.clientId.left(64) +
               ": the request's redirect cannot be opened safely, scheme: \"" +
               QUrl(params.redirectUri).scheme().left(32) + u'"';
    emitState(OAuthFailure{Localization::instance().current().oauthRedirectUnsafe(), params});
}

void OAuthAuthorizeBloc::load(const QVariantMap &arguments)
{
    add(LoadGrantInfo{OAuthAuthorizeParams::fromVariantMap(arguments)});
}

void OAuthAuthorizeBloc::emitState(OAuthAuthorizeState state)
{
    // An equal state is dropped without a signal. Otherwise the state is stored first, so that
    // slots reading the getters see the new values.
    if (state == m_state)
        return;
    m_state = std::move(state);
    emit stateChanged();
}

// While a drain is running the event only joins the queue, so events never overlap. An approve
// pressed during a load waits for it and then acts on the state it left.
void OAuthAuthorizeBloc::add(OAuthAuthorizeEvent event)
{
    m_queue.push_back(std::move(event));
    if (!m_draining)
        runDetached(drain(), QStringLiteral("[OAuth] consent"));
}

QCoro::Task<> OAuthAuthorizeBloc::drain()
{
    // The bloc may be destroyed while handle() is suspended. The pointer then turns null, and
    // neither the queue nor the flag may be touched, which is why the loop tests it first.
    QPointer<OAuthAuthorizeBloc> self(this);
    m_draining = true;
    while (self && !m_queue.empty()) {
        // Taken out of the queue before it is handled, because add() can append further events in
        // the meantime.
        OAuthAuthorizeEvent event = std::move(m_queue.front());
        m_queue.pop_front();
        co_await handle(std::move(event));
    }
    if (self)
        m_draining = false;
}

// Runs one event to its end. A load starts over with new parameters; approve and cancel work on
// what a load brought. After each co_await `self` is tested before any member is used.
QCoro::Task<> OAuthAuthorizeBloc::handle(OAuthAuthorizeEvent event)
{
    QPointer<OAuthAuthorizeBloc> self(this);
    if (auto *load = std::get_if<LoadGrantInfo>(&event)) {
        const OAuthAuthorizeParams params = load->params;
        m_lastParams = params;
        // Whatever the service would answer ends at this address: one the system must not
        // open is refused before anything is asked or approved.
        if (!isOpenableRedirect(QUrl(params.redirectUri, QUrl::StrictMode))) {
            // Forgets what an earlier load brought; otherwise an approve or cancel after this
            // refusal would act on the earlier request.
            m_lastInfo.reset();
            m_infoParams.reset();
            refuseRequest(params);
            co_return;
        }
        emitState(OAuthLoading{});
        try {
            GrantInfo info = co_await m_repository.getGrantInfo(params);
            if (!self)
                co_return;
            // Kept outside the state so that approve and cancel still have their data when the
            // state no longer carries it, for example after an automatic approval has failed.
            m_lastInfo = info;
            m_infoParams = params;
            // A remembered grant is approved without asking the user again. An exception from this
            // approval lands in the handlers below and ends in OAuthFailure, not in the consent
            // state.
            if (info.remembered) {
                emitState(OAuthAutoApproving{});
                const OAuthApproveResult result = co_await m_repository.approve(params);
                if (!self)
                    co_return;
                // Checked before OAuthSuccess is emitted, because that state publishes the
                // address.
                if (!isRegisteredRedirect(result.redirectUri, params.redirectUri)) {
                    refuseRedirect(params);
                    co_return;
                }
                qCInfo(lcOAuth).noquote()
                    << "[OAuth] " + params.clientId + ": approved (remembered grant)";
                emitState(OAuthSuccess{result.redirectUri});
            } else {
                emitState(OAuthConsentRequired{std::move(info), params});
            }
        } catch (const ApiException &e) {
            // The exception may arrive after the bloc is gone, so nothing is emitted without this
            // test.
            if (self) {
                qCInfo(lcOAuth).noquote() << "[OAuth] " + params.clientId + ": load failed";
                emitState(OAuthFailure{e.toString(), params});
            }
        } catch (const std::exception &e) {
            if (self) {
                qCInfo(lcOAuth).noquote() << "[OAuth] " + params.clientId + ": load failed";
                emitState(OAuthFailure{QString::fromUtf8(e.what()), params});
            }
        }
        co_return;
    }

    std::optional<GrantInfo> info;
    std::optional<OAuthAuthorizeParams> params;
    if (const auto *s = std::get_if<OAuthConsentRequired>(&m_state)) {
        // Copied, not referenced: the emitState() calls below replace m_state and destroy the
        // object `s` points to.
        info = s->info;
        params = s->params;
    } else {
        // Only what a successful load brought: a failed load's params were never checked by
        // the service.
        info = m_lastInfo;
        params = m_infoParams;
    }
    // With no grant info at hand, approve and cancel are ignored and the state stays as it is.
    if (!info || !params)
        co_return;

    if (std::holds_alternative<ApprovePressed>(event)) {
        emitState(OAuthApproving{*info, *params});
        try {
            const OAuthApproveResult result = co_await m_repository.approve(*params);
            if (!self)
                co_return;
            if (!isRegisteredRedirect(result.redirectUri, params->redirectUri)) {
                refuseRedirect(*params);
                co_return;
            }
            qCInfo(lcOAuth).noquote() << "[OAuth] " + params->clientId + ": approved";
            emitState(OAuthSuccess{result.redirectUri});
        } catch (const std::exception &) {
            if (!self)
                co_return;
            qCInfo(lcOAuth).noquote() << "[OAuth] " + params->clientId + ": approval failed";
            // Goes back to the consent state with the same data, so the user can approve again or
            // cancel. A mismatched redirect, by contrast, ends in OAuthFailure.
            emitState(OAuthConsentRequired{*info, *params});
        }
        co_return;
    }

    // CancelPressed: no call to the service.
    const QUrl redirect = oauthCancelRedirect(QUrl(params->redirectUri), params->state);
    qCInfo(lcOAuth).noquote() << "[OAuth] " + params->clientId + ": cancelled";
    // Written fully encoded so that the escapes in the state survive: a "%2B" must not turn back
    // into a plus, which a form decoder would read as a space.
    emitState(OAuthCancelled{redirect.toString(QUrl::FullyEncoded)});
}

} // namespace orvel
