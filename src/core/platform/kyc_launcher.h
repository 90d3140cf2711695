#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

namespace orvel {

// How one opening of the verification web form ended.
struct KycLaunchResult
{
    bool completed = false;    // the form reported that the user finished it
    bool notAvailable = false; // no form could be shown (no address); nothing was opened
    bool operator==(const KycLaunchResult &) const = default;
};

// Opens the verification vendor's web form and reports how it ended. The one place that
// knows how this platform shows web content; it never fails. One object per process, made on
// first use; tests put their own in its place.
class KycLauncherPlatform
{
public:
    virtual ~KycLauncherPlatform() = default;

    // Returns once the form was closed (at once when `url` is empty). The address can carry
    // the vendor's access token: it is never logged.
    virtual QCoro::Task<KycLaunchResult> launch(QString url) = 0;

    static KycLauncherPlatform &instance();
    // nullptr restores the platform's own.
    static void setInstance(KycLauncherPlatform *launcher);
};

} // namespace orvel
