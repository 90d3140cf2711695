#pragma once

#include "core/utils/json.h"

#include <QString>
#include <QUrl>

namespace orvel {

// A file address the service answered with. Some services answer with a path ("/files/x"):
// that path is on the origin that answered (`answeredBy`, the request's whole address).
// Absolute addresses, and scheme-relative ones ("//host/x", which would name another host),
// come back unchanged.
QString absoluteServiceAddress(const QString &address, const QUrl &answeredBy);

// An upload's answer with its "fileUrl" and thumbnail addresses made absolute as above; other
// fields and values that are not texts are left as they are.
Json withAbsoluteFileAddresses(Json answer, const QUrl &answeredBy);

} // namespace orvel
