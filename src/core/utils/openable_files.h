#pragma once

#include <QString>

namespace orvel {

// Whether a file from outside (a mail attachment, a chat or assistant document) may go to its
// default application: only plain documents, pictures, audio and video, judged by the name's
// last extension. Everything else (programs, scripts, web pages, packages, archives, and types
// not listed) is shown in its folder instead, so that nothing from another person runs or
// renders active content with one click.
bool opensDirectly(const QString &fileName);

} // namespace orvel
