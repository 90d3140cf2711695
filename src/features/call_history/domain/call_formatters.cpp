/*
 * Turns the durations and start times of calls into the short texts the calls section shows. The
 * duration functions split a count of seconds by integer division, so a remainder is cut, not
 * rounded. The date functions convert to local time before they compare or print. Both date lines
 * share the today and yesterday texts of the current language but decide differently which day a
 * call belongs to.
 */
#include "call_formatters.h"

#include "l10n/localization.h"

namespace orvel {

namespace {

// Pads to two digits with a leading zero, so 7 becomes "07"; longer numbers keep all their digits.
QString two(qint64 v)
{
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

QString hhmm(const QDateTime &t)
{
    return t.toString(QStringLiteral("HH:mm"));
}

} // namespace

QString formatCallDuration(qint64 seconds)
{
    if (seconds < 60)
        return QString::number(seconds) + QStringLiteral("с");
    if (seconds < 3600)
        return QString::number(seconds / 60) + QStringLiteral("м ") + two(seconds % 60) +
               QStringLiteral("с");
    // For 7530 seconds: 7530 / 3600 is 2 hours, the remaining 330 / 60 is 5 minutes, and the last
    // 30 seconds drop out.
    return QString::number(seconds / 3600) + QStringLiteral("ч ") + two((seconds % 3600) / 60) +
           QStringLiteral("м");
}

QString formatRecordingLength(qint64 seconds)
{
    const qint64 minutes = seconds / 60;
    if (minutes < 60)
        return QString::number(minutes) + QStringLiteral("м ") + two(seconds % 60) +
               QStringLiteral("с");
    return QString::number(seconds / 3600) + QStringLiteral("ч ") + two(minutes % 60) +
           QStringLiteral("м");
}

QString formatMeetingMinutes(qint64 seconds)
{
    return QString::number(seconds / 60) + QStringLiteral(" мин");
}

QString callDateLine(const QDateTime &startedAt, const QDateTime &now)
{
    const QDateTime start = startedAt.toLocalTime();
    const QDateTime current = now.toLocalTime();
    const qint64 days = start.secsTo(current) / 86400;
    const AppLocalizations &texts = Localization::instance().current();
    // Elapsed time alone does not decide: a call at 23:00 read at 01:00 is 0 whole days old, yet
    // its day number differs, so it goes on to the yesterday test.
    if (days < 1 && start.date().day() == current.date().day())
        return texts.callHistoryTodayTime(hhmm(start));
    if (days <= 1 && current.date().day() - start.date().day() == 1)
        return texts.callHistoryYesterdayTime(hhmm(start));
    return start.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(", ") + hhmm(start);
}

QString detailDateLine(const QDateTime &startedAt, const QDateTime &now)
{
    const QDateTime start = startedAt.toLocalTime();
    const QDate today = now.toLocalTime().date();
    const AppLocalizations &texts = Localization::instance().current();
    if (start.date() == today)
        return texts.callHistoryTodayTime(hhmm(start));
    if (start.date() == today.addDays(-1))
        return texts.callHistoryYesterdayTime(hhmm(start));
    return start.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(", ") + hhmm(start);
}

QString summaryCardDate(const QDateTime &at)
{
    const QDateTime local = at.toLocalTime();
    // The second arg call fills %2 and %3 together; 5 March, 09:07 gives "5.03 09:07".
    return QStringLiteral("%1.%2 %3").arg(local.date().day()).arg(two(local.date().month()),
                                                                  hhmm(local));
}

QString meetingSummaryTitle()
{
    const AppLocalizations &texts = Localization::instance().current();
    const QString language = Localization::instance().localeName().section(u'_', 0, 0);
    // These languages name a single summary with the plural title.
    if (language == u"ha" || language == u"hi" || language == u"mr")
        return texts.callHistoryMeetingSummaries();
    return texts.userProfileMeetingSummary();
}

} // namespace orvel
