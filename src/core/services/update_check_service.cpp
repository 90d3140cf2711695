/*
 * Fetches the published version document, checks it field by field and tells whether its build is
 * newer than the running one. checkForUpdate() awaits the request and hands the reply to parse(),
 * which builds a whole UpdateInfo or throws. The small readers share one rule: an absent or null
 * field gives a default, while a named field of the wrong type rejects the document. A
 * std::exception from the request or the parsing ends in checkForUpdate(), so its caller gets
 * either a full result or nothing.
 */
#include "update_check_service.h"

#include "core/api/dio_client.h"
#include "core/utils/logging.h"
#include "core/utils/json_integer.h"

#include <QCoreApplication>

namespace orvel {

namespace {

// A present, non-null member; nullptr when absent.
const Json *member(const Json &object, const char *key)
{
    // The pointer refers into the object passed in, so it must not be kept longer than that
    // object.
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

QString optionalText(const Json &object, const char *key)
{
    const Json *value = member(object, key);
    if (!value)
        return {};
    if (!value->is_string())
        throw JsonFormatError(std::string(key) + " is not a text");
    return toQString(value->get<std::string>());
}

// Zero stands for an absent number, so a document without a build never looks newer than a local
// build of 0 or more.
qint64 optionalInteger(const Json &object, const char *key)
{
    const Json *value = member(object, key);
    if (!value)
        return 0;
    const std::optional<qint64> n = integerFromJson(*value);
    if (!n)
        throw JsonFormatError(std::string(key) + " is not an integer");
    return *n;
}

void checkOptionalBool(const Json &object, const char *key)
{
    const Json *value = member(object, key);
    if (value && !value->is_boolean())
        throw JsonFormatError(std::string(key) + " is not a boolean");
}

// The platform's own member when present, else the "android" one; an empty object when
// neither is there.
Json platformMember(const Json &object, const QString &platform, const char *what)
{
    const std::string key = toStd(platform);
    // A null platform member falls back to "android" like an absent one, but one of the wrong type
    // throws instead of falling back.
    const Json *value = member(object, key.c_str());
    if (!value)
        value = member(object, "android");
    if (!value)
        return Json::object();
    if (!value->is_object())
        throw JsonFormatError(std::string(what) + " is not an object");
    return *value;
}

} // namespace

ReleaseEntry ReleaseEntry::fromJson(const Json &json)
{
    if (!json.is_object())
        throw JsonFormatError("release entry is not an object");
    ReleaseEntry e;
    e.version = optionalText(json, "version");
    // The build and flavor are read only so that a wrong type rejects the entry; their values are
    // dropped.
    optionalInteger(json, "build");
    e.date = optionalText(json, "date");
    optionalText(json, "flavor");
    e.notesRu = optionalText(json, "notes_ru");
    e.notesEn = optionalText(json, "notes_en");
    return e;
}

QString ReleaseEntry::notesFor(const QString &languageCode) const
{
    // There is no fallback between the languages: a release with English notes alone gives an
    // empty text for "ru".
    return languageCode == u"ru" ? notesRu : notesEn;
}

PackageInfo PackageInfo::current()
{
    const QString full = QCoreApplication::applicationVersion();
    // "1.4.2+57" splits into "1.4.2" and "57". Without a plus the build number stays empty, which
    // parse() counts as 0.
    const qsizetype plus = full.indexOf(u'+');
    return plus < 0 ? PackageInfo{full, QString()}
                    : PackageInfo{full.left(plus), full.mid(plus + 1)};
}

UpdateCheckService::UpdateCheckService(DioClient &dio, PackageInfo package, QString platform)
    : m_dio(dio), m_package(std::move(package)), m_platform(std::move(platform))
{
}

QString UpdateCheckService::currentPlatform()
{
#ifdef Q_OS_WIN
    return QStringLiteral("windows");
#else
    return QStringLiteral("linux");
#endif
}

UpdateInfo UpdateCheckService::parse(const Json &document) const
{
    if (!document.is_object())
        throw JsonFormatError("the version document is not an object");
    const Json published = platformMember(document, m_platform, "published build");
    const Json updateUrl = [&] {
        const Json *urls = member(document, "updateUrl");
        if (urls && !urls->is_object())
            throw JsonFormatError("updateUrl is not an object");
        return urls ? *urls : Json::object();
    }();

    const qint64 remoteBuild = optionalInteger(published, "build");
    const QString remoteVersion = optionalText(published, "version");
    checkOptionalBool(published, "required");

    const std::string platformKey = toStd(m_platform);
    // Here too a null entry counts as absent and the "android" address is taken; with neither
    // present the address is empty.
    const QString downloadUrl = member(updateUrl, platformKey.c_str())
                                    ? optionalText(updateUrl, platformKey.c_str())
                                    : optionalText(updateUrl, "android");

    bool numeric = false;
    qint64 localBuild = m_package.buildNumber.toLongLong(&numeric, 10);
    // An empty or non-decimal build number counts as 0, so any positive remote build is then
    // reported as newer.
    if (!numeric)
        localBuild = 0;

    QList<ReleaseEntry> releases;
    if (const Json *list = member(document, "releases")) {
        if (!list->is_array())
            throw JsonFormatError("releases is not a list");
        // Items that are not objects are skipped, yet an object with a wrongly typed field throws
        // and rejects the whole document.
        for (const Json &item : *list)
            if (item.is_object())
                releases << ReleaseEntry::fromJson(item);
    }

    // Build numbers alone decide: remote 58 against local 57 is an update, 57 against 57 is not,
    // whatever the version texts say.
    const bool available = remoteBuild > localBuild;
    qCDebug(lcUpdateCheck).noquote()
        << "[UpdateCheck] remote=" + remoteVersion + "+" + QString::number(remoteBuild) +
               " local=" + m_package.version + "+" + m_package.buildNumber +
               " available=" + (available ? "true" : "false");

    UpdateInfo info;
    info.updateAvailable = available;
    info.downloadUrl = downloadUrl;
    info.latestVersion = remoteVersion;
    info.currentVersion = m_package.version;
    info.releases = releases;
    return info;
}

QCoro::Task<std::optional<UpdateInfo>> UpdateCheckService::checkForUpdate()
{
    try {
        QueryParams query;
        query.append({QStringLiteral("flavor"), QStringLiteral("orvelid")});
        // Taken before the await, since the service may be destroyed while the request runs. The
        // check after it must come before parse(), which reads members; the handler below touches
        // none.
        const AliveGuard alive = m_alive.guard();
        const Json document = co_await m_dio.get(QStringLiteral("/app/version"), query);
        alive.throwIfGone("update check");
        co_return parse(document);
    } catch (const std::exception &e) {
        qCDebug(lcUpdateCheck).noquote() << "[UpdateCheck] failed: " + QString::fromUtf8(e.what());
    }
    co_return std::nullopt;
}

} // namespace orvel
