/*
 * Wires the profile feature into the app: a static descriptor names the screens and the function
 * that registers the factory for UserProfileScreen. When a page needs its view model, the factory
 * looks up services in the registry and hands them over as callbacks, leaving out the callbacks
 * whose optional service is not registered. One of these callbacks pushes the alias editor, a page
 * with its own small factory, and awaits the result of that page.
 */
#include "features/user_profile/user_profile_module.h"

#include "core/api/dio_client.h"
#include "core/config/service_hosts.h"
#include "core/modules/service_registry.h"
#include "core/router/router.h"
#include "core/services/call_state_service.h"
#include "core/url_scheme/share_service.h"
#include "core/utils/run_detached.h"
#include "features/contacts/data/contacts_repository.h"
#include "features/messenger/data/messenger_remote_data_source.h"
#include "features/messenger/presentation/bloc/messenger_bloc.h"
#include "features/shared_media/domain/audio_message_player.h"
#include "features/shared_media/shared_media_module.h"
#include "features/user_profile/presentation/edit_alias_view_model.h"
#include "features/user_profile/presentation/user_profile_screens.h"
#include "features/user_profile/presentation/user_profile_view_model.h"

#include <QClipboard>
#include <QGuiApplication>

namespace orvel {

namespace {

// Another user's profile with its alias editor, and a group's settings page.
QCoro::Task<QVariant> pushAliasEditor(QPointer<Router> router, std::shared_ptr<ViewModelSources> src,
                                      QString userId, std::optional<QString> customName,
                                      QString profileName)
{
    // The profile keeps this callback for later, so the router may be gone when it runs; the
    // caller then gets an empty result.
    if (!router)
        co_return QVariant();
    PageSpec spec;
    spec.screen = QStringLiteral("EditAliasScreen");
    // The captures are copies plus the shared src, so the factory does not depend on this
    // coroutine's frame.
    spec.viewModel = [src, userId, customName, profileName](RoutePage &page) -> std::unique_ptr<QObject> {
        DioClient *dio = registered<DioClient>(src->registry);
        EditAliasViewModel::Deps d;
        d.targetId = userId;
        d.customName = customName;
        d.profileName = profileName;
        // Without a client, put stays unset and the editor is still created.
        if (dio)
            d.put = [dio](QString path, Json body) { return dio->put(path, body); };
        if (IContactsRepository *contacts = registered<IContactsRepository>(src->registry))
            d.saved = [contacts](const QString &targetId, const QString &name) {
                contacts->contactRenamed(targetId, name);
            };
        // The editor may report a result after its page was destroyed; the guarded pointer turns
        // that into a no-op.
        d.close = [guard = QPointer<RoutePage>(&page)](const QVariant &result) {
            if (guard)
                guard->close(result);
        };
        return std::make_unique<EditAliasViewModel>(std::move(d));
    };
    // Read before spec is moved into pushPage, because spec.screen cannot be relied on afterwards.
    const QUrl component = src->component(spec.screen);
    co_return co_await router->pushPage(std::move(spec), component,
                                        Router::PageTarget::NearestNavigator);
}

void addViewModels(ViewModelFactories &factories, const SharedViewModelSources &src)
{
    factories.insert(QStringLiteral("UserProfileScreen"), [src](RoutePage &page) -> std::unique_ptr<QObject> {
        ServiceRegistry &registry = src->registry;
        MessengerBloc *bloc = registered<MessengerBloc>(registry);
        DioClient *dio = registered<DioClient>(registry);
        // The messenger bloc and the client are the two required services; without either there is
        // no view model. The other lookups below are optional.
        if (!bloc || !dio)
            return nullptr;
        // Temporary parent for helpers that are needed before the model exists. It is destroyed
        // when this function returns, so adoptingParts receives it together with the model at the
        // end.
        auto owner = std::make_unique<QObject>();
        UserProfileViewModel::Deps d;
        d.messenger = new MessengerBlocPort(*bloc, owner.get());
        d.userId = page.arguments().value(QStringLiteral("userId")).toString();
        d.get = [dio](QString path, QueryParams query) { return dio->get(path, query); };
        d.post = [dio](QString path, Json body) { return dio->post(path, body); };
        d.put = [dio](QString path, Json body) { return dio->put(path, body); };
        d.patch = [dio](QString path) { return dio->patch(path); };
        d.del = [dio](QString path) { return dio->del(path); };
        if (IContactsRepository *contacts = registered<IContactsRepository>(registry)) {
            d.contactRemoved = [contacts](const QString &userId) {
                contacts->contactRemoved(userId);
            };
            d.contactAdded = [contacts](const QString &userId) {
                contacts->contactAdded(userId);
            };
        }
        // Starting a conversation, announcing a block and hearing of blocks made elsewhere depend
        // on this source; without it the profile opens without them.
        MessengerRemoteDataSource *remote = registered<MessengerRemoteDataSource>(registry);
        if (remote) {
            d.createConversation = [remote](QString id) { return remote->createConversation(id); };
            d.blockChanged = [remote](const QString &userId) {
                remote->announceBlockChanged(userId);
            };
        }
        d.canAddLine = [] { return CallStateService::instance().canAddLine(); };
        d.push = pushOn(src->router());
        // Held weakly because editAlias can be called long after this factory has returned.
        QPointer<Router> router(&src->router());
        d.editAlias = [router, src](QString userId, std::optional<QString> customName,
                                    QString profileName) {
            return pushAliasEditor(router, src, std::move(userId), std::move(customName),
                                   std::move(profileName));
        };
        d.copy = [](const QString &text) { QGuiApplication::clipboard()->setText(text); };
        d.share = [](const QString &text) {
            // The callback returns nothing, so the share task runs on its own, labelled for
            // runDetached.
            runDetached(shareText(nullptr, text), QStringLiteral("[shareText]"));
        };
        d.clock = &src->clock;
        d.publicWebAddress = QStringLiteral("https://") + ServiceHosts::builtIn().publicWebHost();
        d.makePlayer = [] { return makeMediaAudioMessagePlayer(); };
        // The document opener is part of the Deps and so is built before the model. This shared
        // slot is filled once the model exists, and it empties itself when the model dies, which
        // drops late notices.
        auto shown = std::make_shared<QPointer<UserProfileViewModel>>();
        d.openDocument = pageDocumentOpener(*owner, [shown](const QString &text) {
            if (*shown)
                emit (*shown)->notice(text, true);
        });
        auto model = std::make_unique<UserProfileViewModel>(std::move(d));
        *shown = model.get();
        // The model is the receiver, so Qt removes the connection when the page's model is
        // destroyed.
        if (remote)
            QObject::connect(remote, &MessengerRemoteDataSource::blockChanged, model.get(),
                             &UserProfileViewModel::blockChangedElsewhere);
        return adoptingParts(std::move(model), *owner);
    });
}

} // namespace

const FeatureModule &userProfileModule()
{
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const FeatureModule module{
        .name = QStringLiteral("user_profile"),
        .screens = {&userProfileScreens()},
        .viewModels = addViewModels,
    };
    return module;
}

} // namespace orvel
