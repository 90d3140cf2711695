/*
 * Supplies the view-models of the group settings, channel settings and chat invitation pages.
 * groupSettingsModule hands out addViewModels, which files one factory per screen name; a factory
 * takes its arguments from the RoutePage and fills a Deps struct with callbacks. The callbacks tie
 * the view-models to the registered services and the router, so the view-models do not look these
 * up themselves. A factory returns null when a service it needs at once is not registered.
 */
#include "features/group_settings/group_settings_module.h"

#include "core/api/api_exception.h"
#include "core/api/dio_client.h"
#include "core/modules/service_registry.h"
#include "core/router/router.h"
#include "core/url_scheme/share_service.h"
#include "core/utils/run_detached.h"
#include "features/group_settings/presentation/channel_settings_view_model.h"
#include "features/group_settings/presentation/chat_invite_view_model.h"
#include "features/group_settings/presentation/group_settings_screens.h"
#include "features/group_settings/presentation/group_settings_view_model.h"
#include "features/messenger/data/messenger_remote_data_source.h"
#include "features/messenger/presentation/bloc/messenger_bloc.h"
#include "features/shared_media/shared_media_module.h"

#include <QCameraDevice>
#include <QClipboard>
#include <QGuiApplication>
#include <QMediaDevices>

namespace orvel {

namespace {

// The channel settings page (with its share section) and the invitation preview. The data
// source is looked up again for every request, so a page outliving the session asks nothing.
MessengerRemoteDataSource &messengerRemoteOf(const std::shared_ptr<ViewModelSources> &src)
{
    // The reference is meant for the one request at hand and is not kept. With no data source the
    // exception leaves the callback itself, before there is a task to await.
    if (MessengerRemoteDataSource *remote = registered<MessengerRemoteDataSource>(src->registry))
        return *remote;
    throw ApiException(std::nullopt, QStringLiteral("error.general"));
}

void addChannelFactories(QHash<QString, ViewModelFactory> &factories,
                         const std::shared_ptr<ViewModelSources> &src)
{
    factories.insert(QStringLiteral("ChatInviteScreen"), [src](RoutePage &page) -> std::unique_ptr<QObject> {
        ChatInviteViewModel::Deps d;
        // A missing argument gives an empty code, which reaches the view-model like any other.
        d.code = page.arguments().value(QStringLiteral("code")).toString();
        d.preview = [src](QString code) { return messengerRemoteOf(src).previewInvite(std::move(code)); };
        d.join = [src](QString code) { return messengerRemoteOf(src).joinByInvite(std::move(code)); };
        d.go = goOn(src->router());
        return std::make_unique<ChatInviteViewModel>(std::move(d));
    });
    factories.insert(QStringLiteral("ChannelSettingsScreen"), [src](RoutePage &page) -> std::unique_ptr<QObject> {
        MessengerRemoteDataSource *remote = registered<MessengerRemoteDataSource>(src->registry);
        if (!remote)
            return nullptr;
        // Unlike the share section's callbacks, these stay with the data source that was
        // registered when the page was built. Once it is destroyed, requests throw, even if
        // another one has been registered since.
        QPointer<MessengerRemoteDataSource> guard(remote);
        const auto source = [guard]() -> MessengerRemoteDataSource & {
            if (!guard)
                throw ApiException(std::nullopt, QStringLiteral("error.general"));
            return *guard;
        };
        ChannelSettingsViewModel::Deps d;
        d.channelId = page.arguments().value(QStringLiteral("conversationId")).toString();
        d.details = [source](QString id) { return source().getChannelDetails(std::move(id)); };
        d.update = [source](QString id, QString name, QString description) {
            return source().updateChannel(std::move(id), std::move(name), std::move(description));
        };
        d.remove = [source](QString id) { return source().deleteChannel(std::move(id)); };
        // The bloc is optional: if it is absent now or gone later, the reload is skipped and the
        // page still works.
        QPointer<MessengerBloc> bloc(registered<MessengerBloc>(src->registry));
        d.reloadConversations = [bloc] {
            if (bloc)
                bloc->add(LoadConversations{});
        };
        // Held weakly, so a close that comes after the page has gone does nothing.
        QPointer<RoutePage> self(&page);
        d.close = [self] {
            if (self)
                self->close();
        };
        d.go = goOn(src->router());
        // The section is created on demand with the caller's parent; nothing here keeps or deletes
        // the returned pointer. Each callback holds its own src, so the sources last as long as
        // the section does.
        d.makeShare = [src](QString id, QString handle, QObject *parent) {
            ConversationShareViewModel::Deps s;
            s.conversationId = std::move(id);
            s.initialHandle = std::move(handle);
            s.list = [src](QString id) { return messengerRemoteOf(src).listInvites(std::move(id)); };
            s.create = [src](QString id) { return messengerRemoteOf(src).createInvite(std::move(id)); };
            s.revoke = [src](QString code) { return messengerRemoteOf(src).revokeInvite(std::move(code)); };
            s.setHandle = [src](QString id, QString handle) {
                return messengerRemoteOf(src).setPublicUsername(std::move(id), std::move(handle));
            };
            s.copy = [](const QString &text) { QGuiApplication::clipboard()->setText(text); };
            s.share = [](const QString &text) {
                // Sharing is a coroutine, while this callback returns at once, so it runs
                // detached.
                runDetached(shareText(nullptr, text), QStringLiteral("[shareText]"));
            };
            return new ConversationShareViewModel(std::move(s), parent);
        };
        return std::make_unique<ChannelSettingsViewModel>(std::move(d));
    });
}

void addViewModels(ViewModelFactories &factories, const SharedViewModelSources &src)
{
    factories.insert(QStringLiteral("GroupSettingsScreen"), [src](RoutePage &page) -> std::unique_ptr<QObject> {
        ServiceRegistry &registry = src->registry;
        MessengerBloc *bloc = registered<MessengerBloc>(registry);
        DioClient *dio = registered<DioClient>(registry);
        // Both are dereferenced further on, the bloc by the port and the client by uploads.
        if (!bloc || !dio)
            return nullptr;
        // Parent for parts that must exist before the view-model does. It is destroyed when the
        // factory returns, so adoptingParts has to take the port over by then, or the port would
        // be deleted with it.
        auto owner = std::make_unique<QObject>();
        GroupSettingsViewModel::Deps d;
        d.messenger = new MessengerBlocPort(*bloc, owner.get());
        d.conversationId = page.arguments().value(QStringLiteral("conversationId")).toString();
        // The client is captured as a plain pointer and so must outlive the view-model's uploads.
        // The answer function passes the JSON through unchanged.
        d.upload = [dio](MultipartForm form) {
            const std::function<Json(const Json &)> answer = [](const Json &a) { return a; };
            return dio->uploadFile<Json>(std::move(form), answer);
        };
        d.push = pushOn(src->router());
        d.go = goOn(src->router());
        QPointer<Router> router(&src->router());
        d.openSharedMedia = [router, src](const QString &conversationId) {
            if (!router)
                return;
            const QString screen = QStringLiteral("SharedMediaScreen");
            // Awaits the pushed page and drops its result, which turns the task into the kind
            // runDetached is given. The task is a by-value parameter and nothing is captured, so
            // the coroutine does not depend on this local lambda, which is gone long before the
            // page closes.
            auto run = [](QCoro::Task<QVariant> pushed) -> QCoro::Task<> { co_await std::move(pushed); };
            runDetached(run(router->pushPage(
                            PageSpec{screen, {{QStringLiteral("conversationId"), conversationId}}, {},
                                     sharedMediaViewModel(src)},
                            src->component(screen), Router::PageTarget::NearestNavigator)),
                        QStringLiteral("[GroupSettings] media"));
        };
        // Read once when the page is built; a camera plugged in later does not change it.
        d.cameraAvailable = !QMediaDevices::videoInputs().isEmpty();
        return adoptingParts(std::make_unique<GroupSettingsViewModel>(std::move(d)), *owner);
    });
    addChannelFactories(factories, src);
}

} // namespace

const FeatureModule &groupSettingsModule()
{
    // Built on the first call and kept to the end of the program, so callers may hold on to the
    // reference.
    static const FeatureModule module{
        .name = QStringLiteral("group_settings"),
        .screens = {&groupSettingsScreens()},
        .viewModels = addViewModels,
    };
    return module;
}

} // namespace orvel
