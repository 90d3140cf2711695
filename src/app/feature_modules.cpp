/*
 * Holds the one ordered list of feature modules and collects their view-model factories. Start-up
 * and sign-out walk the same list and call the hooks a module has set, so a listed feature takes
 * part in them without being named there.
 */
#include "app/feature_modules.h"

#include "features/agent_shell/agent_shell_module.h"
#include "features/assistant/assistant_module.h"
#include "features/auth/auth_module.h"
#include "features/billing/billing_module.h"
#include "features/calendar/calendar_module.h"
#include "features/call_history/call_history_module.h"
#include "features/contacts/contacts_module.h"
#include "features/dashboard/dashboard_module.h"
#include "features/group_calls/group_calls_module.h"
#include "features/group_settings/group_settings_module.h"
#include "features/kyc/kyc_module.h"
#include "features/mail/mail_module.h"
#include "features/mesh/mesh_module.h"
#include "features/messenger/messenger_module.h"
#include "features/notes/notes_module.h"
#include "features/oauth/oauth_module.h"
#include "features/onboarding/onboarding_module.h"
#include "features/presence/presence_module.h"
#include "features/profile/profile_module.h"
#include "features/profile_sections/profile_sections_module.h"
#include "features/sessions/sessions_module.h"
#include "features/settings/settings_module.h"
#include "features/shared_media/shared_media_module.h"
#include "features/tenant/tenant_module.h"
#include "features/user_profile/user_profile_module.h"
#include "features/voice/voice_module.h"
#include "features/voice_enrollment/voice_enrollment_module.h"

namespace orvel {

// The list is built on the first call and then shared for the rest of the process. It keeps
// addresses, so each module function has to return a reference to an object that lives as long.
// Start-up sorts its rows with a stable sort, which is what lets this order decide between rows of
// equal number.
const std::vector<const FeatureModule *> &featureModules()
{
    // In the order of the registry's rows: where two modules fill one row, the first listed
    // goes first (the local-first features' boxes: notes, calendar, contacts).
    static const std::vector<const FeatureModule *> modules{
        &dashboardModule(),
        &authModule(),
        &profileModule(),
        &kycModule(),
        &voiceEnrollmentModule(),
        &tenantModule(),
        &sessionsModule(),
        &oauthModule(),
        &onboardingModule(),
        &settingsModule(),
        &meshModule(),
        &messengerModule(),
        &presenceModule(),
        &profileSectionsModule(),
        &voiceModule(),
        &groupCallsModule(),
        &billingModule(),
        &notesModule(),
        &calendarModule(),
        &contactsModule(),
        &mailModule(),
        &assistantModule(),
        &agentShellModule(),
        &callHistoryModule(),
        &userProfileModule(),
        &groupSettingsModule(),
        &sharedMediaModule(),
    };
    return modules;
}

ViewModelFactories viewModelFactories(ViewModelSources sources)
{
    // The sources move into one shared object, so factories that keep the pointer can still use
    // them after this function has returned, and the last holder frees them.
    auto src = std::make_shared<ViewModelSources>(std::move(sources));
    ViewModelFactories factories;
    for (const FeatureModule *module : featureModules()) {
        // The hook is optional, so it is tested before the call; a module without one adds nothing
        // to the factories.
        if (module->viewModels)
            module->viewModels(factories, src);
    }
    return factories;
}

} // namespace orvel
