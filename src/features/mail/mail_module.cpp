/*
 * Plugs the mail feature into the application: its screens, the view models behind them and the
 * services they use. mailModule hands out one description whose two callbacks fill the tables
 * given to them. The service rows form a chain from DioClient through the data source to
 * IMailRepository and MailBloc. The view model factories run later, with a page, and look the
 * repository up in the registry at that moment, returning null when it is not there.
 */
#include "features/mail/mail_module.h"

#include "core/api/dio_client.h"
#include "core/router/router.h"
#include "core/services/secure_storage_service.h"
#include "features/mail/data/mail_remote_data_source.h"
#include "features/mail/presentation/mail_app_passwords_view_model.h"
#include "features/mail/presentation/mail_attachment_files.h"
#include "features/mail/presentation/mail_compose_view_model.h"
#include "features/mail/presentation/mail_detail_view_model.h"
#include "features/mail/presentation/mail_inbox_view_model.h"
#include "features/mail/presentation/mail_screens.h"
#include "features/mail/presentation/mail_setup_view_model.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>

namespace orvel {

namespace {

// The mail screens: each takes the repository; the inbox also a state holder of its own.
void addMailFactories(QHash<QString, ViewModelFactory> &factories,
                      const std::shared_ptr<ViewModelSources> &src)
{
    // Each factory holds its own shared pointer to the sources, so they live as long as the
    // factory does. The repository is only checked for here: the view model gets a MailBloc, whose
    // service row is built from that repository.
    factories.insert(QStringLiteral("MailInboxScreen"),
                     [src](RoutePage &) -> std::unique_ptr<QObject> {
                         IMailRepository *repository = registered<IMailRepository>(src->registry);
                         if (!repository)
                             return nullptr;
                         return std::make_unique<MailInboxViewModel>(MailInboxViewModel::Deps{
                             src->registry.create<MailBloc>(), pushWithExtraOn(src->router()),
                             goOn(src->router())});
                     });
    factories.insert(
        QStringLiteral("MailDetailScreen"),
        [src](RoutePage &page) -> std::unique_ptr<QObject> {
            IMailRepository *repository = registered<IMailRepository>(src->registry);
            if (!repository)
                return nullptr;
            const QVariantMap args = page.arguments();
            // The values are matched to the Deps members by position, so a change of order there
            // must be repeated here.
            MailDetailViewModel::Deps deps{
                repository, pushWithExtraOn(src->router()), closerOf(page),
                [](const QString &path, bool reveal) {
                    // With reveal set, "/tmp/a/report.pdf" opens the folder "/tmp/a", otherwise
                    // the file itself. fromLocalFile keeps characters such as "#" in the path from
                    // being read as URL syntax. The result tells whether the desktop took the
                    // request.
                    const QFileInfo file(path);
                    return QDesktopServices::openUrl(
                        QUrl::fromLocalFile(reveal ? file.absolutePath() : file.absoluteFilePath()));
                },
                privateTempRoot()};
            // A missing "uid" becomes 0 and a missing "folder" becomes the inbox.
            return std::make_unique<MailDetailViewModel>(
                std::move(deps), args.value(QStringLiteral("uid")).toLongLong(),
                args.value(QStringLiteral("folder"), QStringLiteral("INBOX")).toString());
        });
    factories.insert(QStringLiteral("MailComposeScreen"),
                     [src](RoutePage &page) -> std::unique_ptr<QObject> {
                         IMailRepository *repository = registered<IMailRepository>(src->registry);
                         if (!repository)
                             return nullptr;
                         // The page's arguments go on as a whole; unlike the detail screen,
                         // nothing is picked out or defaulted here.
                         return std::make_unique<MailComposeViewModel>(
                             MailComposeViewModel::Deps{repository, closerOf(page)},
                             page.arguments());
                     });
    factories.insert(
        QStringLiteral("MailAddressSetupScreen"), [src](RoutePage &) -> std::unique_ptr<QObject> {
            IMailRepository *repository = registered<IMailRepository>(src->registry);
            SecureStorageService *secure = src->secureStorage();
            // This screen needs the secure storage as well as the repository, and gets no view
            // model if either is absent.
            if (!repository || !secure)
                return nullptr;
            // The callbacks hold a plain pointer to the storage, and the clock is passed by
            // address, so both must outlive the view model. Each goOn result is made now and kept
            // in its callback, so the router is not looked up again when the callback runs.
            return std::make_unique<MailAddressSetupViewModel>(MailAddressSetupViewModel::Deps{
                repository, &src->clock, [secure] { secure->setMailSetupConfirmed(); },
                [secure] { secure->setMailSetupDismissed(); },
                [go = goOn(src->router())] { go(QStringLiteral("/dashboard/messenger")); },
                mailDomain(), [go = goOn(src->router())] { go(QStringLiteral("/mail")); }});
        });
    factories.insert(QStringLiteral("MailAppPasswordsScreen"),
                     [src](RoutePage &) -> std::unique_ptr<QObject> {
                         IMailRepository *repository = registered<IMailRepository>(src->registry);
                         if (!repository)
                             return nullptr;
                         // The clipboard is fetched at each copy, not stored with the view model.
                         return std::make_unique<MailAppPasswordsViewModel>(
                             MailAppPasswordsViewModel::Deps{repository, [](const QString &text) {
                                                                 QGuiApplication::clipboard()
                                                                     ->setText(text);
                                                             }});
                     });
}

void addViewModels(ViewModelFactories &factories, const SharedViewModelSources &src)
{
    addMailFactories(factories, src);
}

void addServices(StartupRows &rows)
{
    // BuiltFrom names what each constructor takes: the data source a DioClient, the repository a
    // data source. Both keep plain references, so what they are built from must outlive them.
    rows.push_back(lazyRow<MailRemoteDataSource>(94, BuiltFrom<DioClient>{}));
    // Registered under the interface, because that is the type the factories above ask the
    // registry for.
    rows.push_back(lazyRow<IMailRepository, MailRepositoryImpl>(95, BuiltFrom<MailRemoteDataSource>{}));
    rows.push_back(factoryRow<MailBloc>(96, BuiltFrom<IMailRepository>{}));
}

} // namespace

const FeatureModule &mailModule()
{
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid and mailScreens is not called during static initialization on this object's account.
    static const FeatureModule module{
        .name = QStringLiteral("mail"),
        .screens = {&mailScreens()},
        .viewModels = addViewModels,
        .services = addServices,
    };
    return module;
}

} // namespace orvel
