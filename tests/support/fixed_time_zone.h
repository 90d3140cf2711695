#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <ctime>

namespace orvel::test {

// Puts the process into a zone other than UTC while it lives: +05:30, +06:30 in summer (no
// zone database needed). CI machines run in UTC, which hides local/UTC mix-ups.
class FixedTimeZone
{
public:
    explicit FixedTimeZone(const char *posixTz = "<+0530>-5:30<+0630>,M3.5.0,M10.5.0/3")
        : m_had(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ"))
    {
        qputenv("TZ", posixTz);
        tzset();
    }
    ~FixedTimeZone()
    {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }
    FixedTimeZone(const FixedTimeZone &) = delete;
    FixedTimeZone &operator=(const FixedTimeZone &) = delete;

private:
    bool m_had;
    QByteArray m_old;
};

} // namespace orvel::test
