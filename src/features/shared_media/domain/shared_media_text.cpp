#include "features/shared_media/domain/shared_media_text.h"

#include <QRegularExpression>
#include <QUrl>

namespace orvel {

std::optional<QString> findWebAddress(const QString &text)
{
    static const QRegularExpression address(QStringLiteral("https?://\\S+"));
    const QRegularExpressionMatch m = address.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(0);
}

QString extensionBadge(const std::optional<QString> &fileName)
{
    if (!fileName)
        return QStringLiteral("FILE");
    const qsizetype dot = fileName->lastIndexOf(u'.');
    const QString ext = dot < 0 ? *fileName : fileName->mid(dot + 1);
    return ext.toUpper().left(4);
}

bool isWebAddress(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

QString webAddressOrEmpty(const std::optional<QString> &address)
{
    return address && isWebAddress(*address) ? *address : QString();
}

QString shortened(const QString &text, int limit)
{
    return text.size() > limit ? text.left(limit) + QStringLiteral("...") : text;
}

} // namespace orvel
