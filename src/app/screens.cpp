#include "app/screens.h"

#include "core/router/route_table.h"
#include "features/auth/presentation/reset/password_reset_screens.h"
#include "features/auth/presentation/screens/sign_in_screens.h"
#include "features/auth/presentation/verify/email_verification_screens.h"
#include "features/billing/billing_screens.h"
#include "features/calendar/presentation/calendar_screens.h"
#include "features/dashboard/presentation/shell_screens.h"
#include "features/kyc/kyc_screens.h"
#include "features/tenant/tenant_screens.h"
#include "features/oauth/presentation/oauth_screens.h"
#include "features/mail/mail_screens.h"
#include "features/messenger/presentation/chat_room/chat_room_screens.h"
#include "features/onboarding/onboarding_screens.h"
#include "features/profile/profile_screens.h"
#include "features/sessions/sessions_screens.h"
#include "features/settings/settings_screens.h"
#include "features/voice/voice_screens.h"
#include "features/messenger/presentation/conversations/conversations_screens.h"
#include "features/group_settings/group_settings_screens.h"
#include "features/user_profile/user_profile_screens.h"
#include "features/notes/presentation/notes_screens.h"
#include "features/contacts/presentation/contacts_screens.h"
#include "features/call_history/call_history_screens.h"
#include "features/profile_sections/profile_sections_screens.h"
#include "features/assistant/presentation/screen/assistant_screens.h"
#include "features/agent_shell/presentation/agent_shell_screens.h"

#include <QHash>

namespace orvel {

namespace {

QUrl appQml(const QString &file)
{
    return QUrl(QStringLiteral("qrc:/OrvelId/App/") + file);
}

// The navigation layer's own pages.
const ScreenTable &appScreens()
{
    static const ScreenTable table{
        {kNotFoundScreen, appQml(QStringLiteral("NavigationErrorPage.qml"))},
        {kNavigationErrorScreen, appQml(QStringLiteral("NavigationErrorPage.qml"))},
        {QStringLiteral("NoticePage"), appQml(QStringLiteral("NoticePage.qml"))},
    };
    return table;
}

} // namespace

const std::vector<const ScreenTable *> &screenTables()
{
    static const std::vector<const ScreenTable *> tables{
        &appScreens(),
        &shellScreens(),
        &signInScreens(),
        &passwordResetScreens(),
        &emailVerificationScreens(),
        &onboardingScreens(),
        &sessionsScreens(),
        &oauthScreens(),
        &settingsScreens(),
        &billingScreens(),
        &calendarScreens(),
        &kycScreens(),
        &tenantScreens(),
        &mailScreens(),
        &voiceScreens(),
        &profileScreens(),
        &chatRoomScreens(),
        &conversationsScreens(),
        &userProfileScreens(),
        &groupSettingsScreens(),
        &notesScreens(),
        &contactsScreens(),
        &callHistoryScreens(),
        &profileSectionsScreens(),
        &assistantScreens(),
        &agentShellScreens(),
    };
    return tables;
}

QUrl componentForScreen(const QString &screen)
{
    static const QHash<QString, QUrl> byName = [] {
        QHash<QString, QUrl> all;
        for (const ScreenTable *table : screenTables()) {
            for (const ScreenEntry &entry : *table) {
                if (!all.contains(entry.screen))
                    all.insert(entry.screen, entry.component);
            }
        }
        return all;
    }();
    return byName.value(screen, appQml(QStringLiteral("PlaceholderPage.qml")));
}

} // namespace orvel
