/*
 * Finds the start link among the program's arguments and passes links that arrive later on as
 * signals. `isLink` is the common test for both ways in.
 */
#include "app_links_source.h"

#include <QUrl>

namespace orvel {

namespace {

// A plain word such as "readme" parses as a relative URL, so the scheme test is what refuses it.
bool isLink(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && !url.scheme().isEmpty();
}

} // namespace

AppLinksSource &AppLinksSource::instance()
{
    static AppLinksSource source;
    return source;
}

std::optional<QString> AppLinksSource::startLinkFromArguments(const QStringList &arguments)
{
    // The client's options that take a value as the next argument.
    static const QStringList withValue{
        QStringLiteral("--data-dir"), QStringLiteral("--api-base"), QStringLiteral("--media-base"),
        QStringLiteral("-data-dir"),  QStringLiteral("-api-base"),  QStringLiteral("-media-base")};
    bool optionsEnded = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments[i];
        // What follows is a list of files to share, never a link.
        if (!optionsEnded && arg == u"--share")
            break;
        // From here on a leading dash no longer marks an option, and even "--share" is just tested
        // as a link.
        if (!optionsEnded && arg == u"--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && arg.startsWith(u'-')) {
            // Skips the option's value too, otherwise the URL after "--api-base" would be taken
            // for the start link.
            if (withValue.contains(arg))
                ++i;
            continue;
        }
        if (isLink(arg))
            return arg;
    }
    return std::nullopt;
}

void AppLinksSource::deliver(const QString &link)
{
    if (isLink(link))
        emit linkReceived(link);
    else
        emit linkError(QStringLiteral("not a link"));
}

} // namespace orvel
