/*
 * Connects the shared media view-model to the HTTP client and to a document downloader, and offers
 * the same downloader to other pages. The factory makes an owner object first, hangs the
 * downloader on it, then builds the view-model and joins the two with adoptingParts().
 */
#include "features/shared_media/shared_media_module.h"

#include "core/api/dio_client.h"
#include "core/router/router.h"
#include "core/url_scheme/url_opener.h"
#include "features/assistant/presentation/chat/assistant_file_opener.h"
#include "features/mail/presentation/mail_attachment_files.h"
#include "features/shared_media/presentation/shared_media_screens.h"
#include "features/shared_media/presentation/shared_media_view_model.h"
#include "l10n/localization.h"

namespace orvel {

// A conversation's shared media (pushed by its settings page).
ViewModelFactory sharedMediaViewModel(const std::shared_ptr<ViewModelSources> &src)
{
    return [src](RoutePage &page) -> std::unique_ptr<QObject> {
        DioClient *dio = registered<DioClient>(src->registry);
        // Without a registered client there is no view-model, and the caller gets null.
        if (!dio)
            return nullptr;
        auto owner = std::make_unique<QObject>();
        SharedMediaViewModel::Deps d;
        d.conversationId = page.arguments().value(QStringLiteral("conversationId")).toString();
        d.get = [dio](QString path, QueryParams query) { return dio->get(path, query); };
        // The opener has to be in the Deps before the view-model exists, so its callback shares
        // this holder, which is filled once the view-model is made. The QPointer inside turns null
        // when the view-model dies, and later texts are dropped.
        auto shown = std::make_shared<QPointer<SharedMediaViewModel>>();
        d.openDocument = pageDocumentOpener(*owner, [shown](const QString &text) {
            if (*shown)
                emit (*shown)->notice(text, true);
        });
        auto model = std::make_unique<SharedMediaViewModel>(std::move(d));
        *shown = model.get();
        return adoptingParts(std::move(model), *owner);
    };
}

std::function<QCoro::Task<bool>(QString url, QString name, std::optional<qint64> size)>
pageDocumentOpener(QObject &owner, std::function<void(const QString &text)> tell)
{
    // Documents come from file hosts through a downloader that carries no service
    // credentials, into the client's private folder.
    auto *documents = new AssistantFileOpener(UrlOpener::instance(), privateTempRoot(), &owner);
    // The downloader is also the context object, so both connections end with it.
    QObject::connect(documents, &AssistantFileOpener::notice, documents, tell);
    QObject::connect(documents, &AssistantFileOpener::failed, documents, [tell] {
        tell(Localization::instance().current().chatFileDownloadError());
    });
    // The returned function may be kept longer than `owner`; it then answers false. Captures live
    // in the function object and not in the coroutine's frame, so `opener` is read only before the
    // first suspension.
    QPointer<AssistantFileOpener> opener(documents);
    return [opener](QString url, QString name, std::optional<qint64> size) -> QCoro::Task<bool> {
        if (!opener)
            co_return false;
        co_return co_await opener->open(std::move(url), std::move(name), size);
    };
}

const FeatureModule &sharedMediaModule()
{
    static const FeatureModule module{
        .name = QStringLiteral("shared_media"),
        .screens = {&sharedMediaScreens()},
    };
    return module;
}

} // namespace orvel
