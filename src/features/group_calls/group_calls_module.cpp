/*
 * Registers the feature's data source, repository and bloc as lazy service rows, each naming what
 * it is built from.
 */
#include "features/group_calls/group_calls_module.h"

#include "features/group_calls/data/group_call_repository_impl.h"
#include "features/group_calls/presentation/group_call_bloc.h"
#include "features/messenger/data/messenger_remote_data_source.h"

namespace orvel {

namespace {

void addServices(StartupRows &rows)
{
    rows.push_back(lazyRow<GroupCallRemoteDatasource>(60, BuiltFrom<DioClient>{}));
    // Registered under the interface, which is the type the bloc row asks for.
    rows.push_back(lazyRow<GroupCallRepository, GroupCallRepositoryImpl>(
        61, BuiltFrom<GroupCallRemoteDatasource>{}));
    rows.push_back(
        lazyRow<GroupCallBloc>(62, BuiltFrom<GroupCallRepository, MessengerRemoteDataSource>{}));
}

} // namespace

const FeatureModule &groupCallsModule()
{
    // Built once, on the first call; later calls return the same object.
    static const FeatureModule module{
        .name = QStringLiteral("group_calls"),
        .screens = {},
        .services = addServices,
    };
    return module;
}

} // namespace orvel
