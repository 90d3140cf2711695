/*
 * Turns the command line into an AppOptions and derives the data directory from it. parse stops at
 * the first problem and returns what it has gathered so far with error set, so error has to be
 * read before the other fields are used. resolveDataDir then works from dataDir and apiBases
 * alone.
 */
#include "app_options.h"

#include <QCommandLineParser>
#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>

namespace orvel {

AppOptions AppOptions::parse(const QStringList &arguments)
{
    AppOptions out;
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Orvel ID"));
    const QCommandLineOption dataDir(QStringLiteral("data-dir"),
                                     QStringLiteral("Directory for the client's data."),
                                     QStringLiteral("DIR"));
    const QCommandLineOption apiBase(QStringLiteral("api-base"),
                                     QStringLiteral("Service base URL (repeat for mirrors)."),
                                     QStringLiteral("URL"));
    const QCommandLineOption mediaBase(QStringLiteral("media-base"),
                                       QStringLiteral("Media server base URL."),
                                       QStringLiteral("URL"));
    parser.addOptions({dataDir, apiBase, mediaBase});
    // The list is cut at the first marker before the parser sees it: "app --data-dir /d --share
    // --x" parses three arguments and leaves "--x" as a file.
    const qsizetype share = arguments.indexOf(kShareOption);
    if (share >= 0)
        out.sharedFiles = arguments.mid(share + 1);
    if (!parser.parse(share >= 0 ? arguments.first(share) : arguments)) {
        out.error = parser.errorText();
        return out;
    }
    out.dataDir = parser.value(dataDir);
    for (const QString &value : parser.values(apiBase)) {
        const QUrl url(value, QUrl::StrictMode);
        // "localhost:8080" is refused here, because QUrl reads "localhost" as its scheme.
        if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https")
            || url.host().isEmpty()) {
            out.error = QStringLiteral("--api-base needs an http(s) URL: ") + value;
            return out;
        }
        out.apiBases << url;
    }
    if (parser.isSet(mediaBase)) {
        out.mediaBase = QUrl(parser.value(mediaBase), QUrl::StrictMode);
        if (!out.mediaBase.isValid() || out.mediaBase.host().isEmpty()) {
            out.error = QStringLiteral("--media-base needs a URL: ") + parser.value(mediaBase);
            return out;
        }
    }
    return out;
}

QString AppOptions::resolveDataDir() const
{
    if (!dataDir.isEmpty())
        return QDir(dataDir).absolutePath();
    QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (apiBases.isEmpty())
        return base;
    const QUrl &first = apiBases.first();
    QString sub = first.host() + u'_'
                  + QString::number(first.port(first.scheme() == u"https" ? 443 : 80));
    // Host names are outside input: keep only characters safe in one path segment.
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
    sub.replace(unsafe, QStringLiteral("_"));
    return QDir(base).filePath(QStringLiteral("dev-") + sub);
}

} // namespace orvel
