/*
 * Turns path-only file addresses in a service's JSON answer into full ones by resolving them
 * against the address that answered.
 */
#include "service_address.h"

namespace orvel {

QString absoluteServiceAddress(const QString &address, const QUrl &answeredBy)
{
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(u"//") || trimmed.startsWith(u"\\\\"))
        return address;
    const QUrl reference(trimmed);
    if (!reference.isValid() || !reference.scheme().isEmpty() || !reference.host().isEmpty())
        return address;
    if (!answeredBy.isValid() || answeredBy.host().isEmpty())
        return address;
    QUrl base(answeredBy);
    base.setQuery(QString());
    base.setFragment(QString());
    return base.resolved(reference).toString(QUrl::FullyEncoded);
}

Json withAbsoluteFileAddresses(Json answer, const QUrl &answeredBy)
{
    if (!answer.is_object())
        return answer;
    for (const char *key :
         {"fileUrl", "thumbnailSmallUrl", "thumbnailMediumUrl", "thumbnailLargeUrl"}) {
        const auto it = answer.find(key);
        if (it == answer.end() || !it->is_string())
            continue;
        const QString address = toQString(it->get<std::string>());
        const QString absolute = absoluteServiceAddress(address, answeredBy);
        // Writing only on a real change leaves untouched addresses exactly as they came,
        // surrounding spaces included.
        if (absolute != address)
            *it = toStd(absolute);
    }
    return answer;
}

} // namespace orvel
