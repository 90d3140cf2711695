#pragma once

#include "core/utils/alive_token.h"
#include "core/utils/json.h"

#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

class DioClient;

// One published release and its notes; absent fields are empty.
struct ReleaseEntry
{
    QString version;
    QString date;
    QString notesRu;
    QString notesEn;

    // Throws JsonFormatError when a field is present with the wrong type.
    static ReleaseEntry fromJson(const Json &json);
    // The Russian notes for "ru", else the English ones.
    QString notesFor(const QString &languageCode) const;
    bool operator==(const ReleaseEntry &) const = default;
};

struct UpdateInfo
{
    bool updateAvailable = false;
    QString downloadUrl; // only reported; nothing is downloaded or opened
    QString latestVersion;
    QString currentVersion;
    QList<ReleaseEntry> releases;
    bool operator==(const UpdateInfo &) const = default;
};

// The running client's version and build number.
struct PackageInfo
{
    QString version;
    QString buildNumber;
    // From the application version "<version>+<build>".
    static PackageInfo current();
};

// Asks the service for the latest published release and compares its build number with the
// running client's.
class UpdateCheckService
{
public:
    explicit UpdateCheckService(DioClient &dio, PackageInfo package = PackageInfo::current(),
                                QString platform = currentPlatform());

    // Never throws: every failure gives nothing.
    QCoro::Task<std::optional<UpdateInfo>> checkForUpdate();

    // The version document's member for this platform: "windows" or "linux".
    static QString currentPlatform();

private:
    UpdateInfo parse(const Json &document) const;

    DioClient &m_dio;
    PackageInfo m_package;
    QString m_platform;
    AliveToken m_alive;
};

} // namespace orvel
