#pragma once

#include <QString>
#include <exception>

namespace orvel {

// An exception's message for a state or a log line (what() is UTF-8 here).
inline QString exceptionText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

} // namespace orvel
