/*
 * Describes the settings feature to the application: its screen table and a factory for the
 * view-model of each screen. The settings and wallpaper pages get a SettingsEnvironment built when
 * the factory runs, whereas the trusted-devices page takes its two data sources directly. Lookups
 * in the registry therefore happen when a view-model is made, not when the factories are added.
 */
#include "features/settings/settings_module.h"

#include "core/audio/pcm_audio.h"
#include "core/modules/app_scope.h"
#include "core/router/router.h"
#include "core/services/secure_storage_service.h"
#include "core/utils/private_temp_dir.h"
#include "features/auth/data/auth_remote_data_source.h"
#include "features/auth/presentation/auth_bloc.h"
#include "features/messenger/data/pending_message_service.h"
#include "features/profile/data/profile_remote_data_source.h"
#include "features/settings/presentation/settings_environment.h"
#include "features/settings/presentation/settings_screens.h"
#include "features/settings/presentation/settings_view_model.h"
#include "features/settings/presentation/trusted_devices_view_model.h"
#include "features/settings/presentation/wallpaper_picker_model.h"
#include "features/voice_enrollment/data/voice_enrollment.h"
#include "features/voice_enrollment/presentation/owner_voice_models.h"

namespace orvel {

namespace {

// What the settings pages reach of the root: stores, data sources, sign-in, navigation.
SettingsEnvironment settingsEnvironment(const std::shared_ptr<ViewModelSources> &src)
{
    SettingsEnvironment env;
    env.storage = registered<SecureStorageService>(src->registry);
    env.auth = registered<AuthRemoteDataSource>(src->registry);
    env.profile = registered<ProfileRemoteDataSource>(src->registry);
    AppScope *scope = src->scope();
    // Without a scope there is no sign-in bloc, and the pointer stays null.
    env.authBloc = scope ? &scope->authBloc() : nullptr;
    env.lifecycle = &src->lifecycle;
    // The three functions below test this guard on each call instead of trusting the raw pointer:
    // with no scope the language reads as empty and the two setters do nothing.
    AppScopePointer guard(scope);
    env.shownLanguage = [guard] { return guard ? guard->languageCode() : QString(); };
    env.applyLocale = [guard](const QString &code) {
        if (guard)
            guard->setLocale(code);
    };
    env.applyThemeMode = [guard](const QString &mode) {
        if (guard)
            guard->setThemeModeText(mode);
    };
    // The counter is set up only if the service is registered.
    if (PendingMessageService *pending = registered<PendingMessageService>(src->registry)) {
        env.unsentMessages = [pending] {
            try {
                return int(pending->getAll().size());
            } catch (const std::exception &) {
                // A failed read counts as zero waiting messages, which keeps the exception away
                // from the settings page.
                return 0;
            }
        };
    }
    env.go = goOn(src->router());
    env.push = pushOn(src->router());
    env.pushAndWait = pushAndWaitOn(src->router());
    if (src->registry.isRegistered<VoiceEnrollmentBloc>()) {
        // Capturing src by value shares ownership of the sources, so they live at least as long as
        // this function.
        env.makeOwnerVoice = [src] {
            OwnerVoiceTileModel::Deps d;
            // A new bloc is created on each call. The captured src also keeps alive the clock,
            // which is handed over below as a plain pointer into it.
            d.makeBloc = [src] { return src->registry.create<VoiceEnrollmentBloc>(); };
            VoiceAudioDevices *devices = registered<VoiceAudioDevices>(src->registry);
            // Without registered audio devices the result is a null capture, so the user of
            // openCapture has to allow for that.
            d.openCapture = [devices]() -> std::unique_ptr<PcmCapture> {
                return devices ? devices->openCapture() : nullptr;
            };
            d.clock = &src->clock;
            d.tempDir = privateTempDir();
            return std::make_unique<OwnerVoiceTileModel>(std::move(d));
        };
    }
    return env;
}

// The keys are the screen names listed in settingsScreens(). Each factory holds its own share of
// src, because it runs after this function has returned.
void addViewModels(ViewModelFactories &factories, const SharedViewModelSources &src)
{
    factories.insert(
        QStringLiteral("TrustedDevicesScreen"), [src](RoutePage &) -> std::unique_ptr<QObject> {
            return std::make_unique<TrustedDevicesViewModel>(
                TrustedDevicesViewModel::Deps{registered<AuthRemoteDataSource>(src->registry),
                                              registered<ProfileRemoteDataSource>(src->registry)});
        });
    factories.insert(QStringLiteral("SettingsScreen"),
                     [src](RoutePage &) -> std::unique_ptr<QObject> {
                         return std::make_unique<SettingsViewModel>(settingsEnvironment(src));
                     });
    factories.insert(QStringLiteral("WallpaperPickerScreen"),
                     [src](RoutePage &) -> std::unique_ptr<QObject> {
                         return std::make_unique<WallpaperPickerModel>(settingsEnvironment(src));
                     });
}

} // namespace

const FeatureModule &settingsModule()
{
    // Built on the first call and then shared, so the returned reference stays valid; the screen
    // table it points to is static as well.
    static const FeatureModule module{
        .name = QStringLiteral("settings"),
        .screens = {&settingsScreens()},
        .viewModels = addViewModels,
    };
    return module;
}

} // namespace orvel
