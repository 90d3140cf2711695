#pragma once

#include "core/platform/kyc_launcher.h"

#include <QPointer>

namespace orvel {

class Router;

// The desktop launcher: no web engine here, so the form's route shows a notice asking the
// user to verify in the mobile application, and the address is never loaded. The launch
// ends when the user closes that page; only a close with the value true counts as completed.
class KycLauncherDesktop final : public KycLauncherPlatform
{
public:
    static inline const QString kRoute = QStringLiteral("/kyc/webview");

    QCoro::Task<KycLaunchResult> launch(QString url) override;

    // The application's router; without one a launch ends at once as not completed.
    static void useRouter(Router *router);

private:
    static QPointer<Router> &router();
};

} // namespace orvel
