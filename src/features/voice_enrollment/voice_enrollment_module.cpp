/*
 * Describes the voice-enrollment feature to the application: a module with a name, no screens and
 * three services. Each service row names the type it is built from, leading from DioClient through
 * remote and repository to the state holder.
 */
#include "features/voice_enrollment/voice_enrollment_module.h"

#include "features/voice_enrollment/data/voice_enrollment.h"

namespace orvel {

namespace {

void addServices(StartupRows &rows)
{
    rows.push_back(lazyRow<VoiceEnrollmentRemote>(38, BuiltFrom<DioClient>{}));
    rows.push_back(lazyRow<VoiceEnrollmentRepository, VoiceEnrollmentRepositoryImpl>(
        45, BuiltFrom<VoiceEnrollmentRemote>{}));
    rows.push_back(factoryRow<VoiceEnrollmentBloc>(89, BuiltFrom<VoiceEnrollmentRepository>{}));
}

} // namespace

const FeatureModule &voiceEnrollmentModule()
{
    // Built on the first call; later calls return the same object.
    static const FeatureModule module{
        .name = QStringLiteral("voice_enrollment"),
        .screens = {},
        .services = addServices,
    };
    return module;
}

} // namespace orvel
