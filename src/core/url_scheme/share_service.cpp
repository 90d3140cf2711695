/*
 * Moves shared content both ways. Outgoing text or files pass from the free functions to the
 * current facility, whose exceptions end as log lines here. Incoming paths, given directly or
 * decoded from a line that a second copy sent, are filtered into one held list; each accepted
 * share replaces the previous one, and a signal tells listeners to read it again. The line's
 * encoder and decoder share one prefix and must change together.
 */
#include "share_service.h"

#include "core/platform/adapters/file_dialogs.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeDatabase>

#include "core/url_scheme/app_links_source.h"
#include "core/url_scheme/url_opener.h"
#include "core/utils/file_replace.h"
#include "core/utils/logging.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>
#include <QUrlQuery>
#include <stdexcept>

namespace orvel {

namespace {

// Not owned: whoever sets it keeps the object alive until another one, or null, is set.
ShareFacility *g_shareOverride = nullptr;

QString encoded(const QString &value)
{
    // Every reserved character encoded: "&", "=", "+" and "#" in the text stay text.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

ShareFacility &ShareFacility::instance()
{
    static DesktopShareFacility desktop;
    return g_shareOverride ? *g_shareOverride : desktop;
}

void ShareFacility::setInstance(ShareFacility *facility)
{
    g_shareOverride = facility;
}

QCoro::Task<> DesktopShareFacility::shareText(QString text, std::optional<QString> subject,
                                              ShareOrigin)
{
    QUrlQuery query;
    // A missing subject leaves the key out, while an empty one still gives "subject=". The text
    // "a&b" travels as "body=a%26b", so it cannot start a new mail field.
    if (subject)
        query.addQueryItem(QStringLiteral("subject"), encoded(*subject));
    query.addQueryItem(QStringLiteral("body"), encoded(text));
    QUrl mail(QStringLiteral("mailto:"));
    mail.setQuery(query);
    if (!UrlOpener::instance().open(mail))
        throw std::runtime_error("no program accepted the mail message");
    // Nothing is awaited here, but this statement makes the function a coroutine, so the exception
    // above is kept in the task and surfaces where the caller awaits it.
    co_return;
}

QCoro::Task<> DesktopShareFacility::shareFiles(QList<ShareFile> files, std::optional<QString>,
                                               ShareOrigin)
{
    // No share sheet here: one file is offered to the save dialog and copied where chosen.
    if (files.size() != 1)
        throw std::runtime_error("only one file can be shared on this platform");
    const QString source = files.first().path;
    QCoro::Task<std::optional<QString>> dialog =
        FileDialogs::instance().saveFile(QString(), QFileInfo(source).fileName());
    const std::optional<QString> target = co_await std::move(dialog);
    // No chosen target ends the share normally, so nothing is logged as an error.
    if (!target)
        co_return;
    // The dialog asked before an existing file is replaced; it is replaced only by a complete
    // copy.
    if (QFileInfo(*target).absoluteFilePath() != QFileInfo(source).absoluteFilePath()) {
        // A non-empty result counts as failure. Choosing the source file itself skips the copy and
        // counts as done.
        if (!copyFileReplacing(source, *target).isEmpty())
            throw std::runtime_error("the file could not be copied");
    }
}

ShareOrigin shareOriginFromContext(const QQuickItem *context)
{
    if (!context || !context->window())
        return ShareOrigin{};
    const QPointF topLeft = context->mapToGlobal(QPointF(0, 0));
    return ShareOrigin{topLeft.x(), topLeft.y(), context->width(), context->height()};
}

QCoro::Task<> shareText(const QQuickItem *context, QString text, std::optional<QString> subject)
{
    // The result can be dropped because a failure has already been logged.
    co_await sharedText(context, std::move(text), std::move(subject));
}

QCoro::Task<bool> sharedText(const QQuickItem *context, QString text,
                             std::optional<QString> subject)
{
    // Computed before the wait, since the item may be destroyed while the facility works; it is
    // not touched afterwards.
    const ShareOrigin origin = shareOriginFromContext(context);
    try {
        co_await ShareFacility::instance().shareText(std::move(text), std::move(subject), origin);
    } catch (const std::exception &e) {
        qCWarning(lcShare).noquote() << "[shareText] error=" + QString::fromUtf8(e.what());
        co_return false;
    }
    co_return true;
}

// With the desktop facility, an empty list or two files end in the logged error, because it
// accepts exactly one.
QCoro::Task<> shareFiles(const QQuickItem *context, QList<ShareFile> files,
                         std::optional<QString> text)
{
    const ShareOrigin origin = shareOriginFromContext(context);
    try {
        co_await ShareFacility::instance().shareFiles(std::move(files), std::move(text), origin);
    } catch (const std::exception &e) {
        qCWarning(lcShare).noquote() << "[shareFiles] error=" + QString::fromUtf8(e.what());
    }
}

ShareIntentService &ShareIntentService::instance()
{
    static ShareIntentService service;
    return service;
}

void ShareIntentService::receive(const QStringList &paths)
{
    static const QMimeDatabase mimes;
    QList<SharedMediaFile> files;
    for (const QString &given : paths) {
        // Counts accepted files, not given paths: three missing paths followed by 100 good ones
        // still yield all 100.
        if (files.size() >= kMaxFiles)
            break;
        const QUrl url(given);
        const QString path = url.isLocalFile() ? url.toLocalFile() : given;
        const QFileInfo info(path);
        if (path.isEmpty() || !info.isFile() || !info.isReadable())
            continue;
        const QString type = mimes.mimeTypeForFile(info).name();
        SharedMediaFile file;
        file.path = info.absoluteFilePath();
        // Text and Link are not assigned here; a "text/plain" file is held as File.
        file.kind = type.startsWith(u"image/")   ? SharedMediaFile::Kind::Image
                    : type.startsWith(u"video/") ? SharedMediaFile::Kind::Video
                                                 : SharedMediaFile::Kind::File;
        files.append(file);
    }
    if (files.isEmpty())
        return;
    // Stored before the signal, so a slot that reads the files sees the new list.
    m_files = std::move(files);
    emit filesChanged();
}

QVariantList ShareIntentService::routeValue() const
{
    QVariantList out;
    for (const SharedMediaFile &f : m_files) {
        const char *kind = "file";
        switch (f.kind) {
        case SharedMediaFile::Kind::Image: kind = "image"; break;
        case SharedMediaFile::Kind::Video: kind = "video"; break;
        case SharedMediaFile::Kind::Text: kind = "text"; break;
        case SharedMediaFile::Kind::Link: kind = "link"; break;
        case SharedMediaFile::Kind::File: break;
        }
        out.append(QVariantMap{{QStringLiteral("path"), f.path},
                               {QStringLiteral("kind"), QString::fromLatin1(kind)}});
    }
    return out;
}

namespace {
// Not a link: a link has a scheme, and a scheme never starts with a space.
const QString kShareLinePrefix = QStringLiteral(" share ");
} // namespace

QString ShareIntentService::handOverLine(const QStringList &paths)
{
    // JSON keeps the message on one line even when a file name contains a line break, because that
    // is escaped. The paths "/a" and "/b" give the prefix followed by ["/a","/b"].
    QJsonArray list;
    for (const QString &p : paths)
        list.append(p);
    return kShareLinePrefix
        + QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

std::optional<QStringList> ShareIntentService::pathsOfHandOverLine(const QString &line)
{
    if (!line.startsWith(kShareLinePrefix))
        return std::nullopt;
    // Broken JSON gives a null document with an empty array, so the answer is an empty list rather
    // than nullopt. The line still counts as a share and is not delivered as a link; receiving an
    // empty list changes nothing.
    const QJsonDocument doc =
        QJsonDocument::fromJson(line.mid(kShareLinePrefix.size()).toUtf8());
    QStringList paths;
    for (const QJsonValue &v : doc.array())
        if (v.isString())
            paths.append(v.toString());
    return paths;
}

void deliverHandedOverLine(const QString &line, AppLinksSource &links)
{
    if (const std::optional<QStringList> files = ShareIntentService::pathsOfHandOverLine(line))
        ShareIntentService::instance().receive(*files);
    else
        links.deliver(line);
}

void ShareIntentService::clearFiles()
{
    // Remembered before clearing, so that clearing an empty list emits no signal.
    const bool had = !m_files.isEmpty();
    m_files.clear();
    if (had)
        emit filesChanged();
}

} // namespace orvel
