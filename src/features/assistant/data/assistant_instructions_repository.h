#pragma once

#include "core/utils/alive_token.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

class Box;
class Clock;
class DioClient;

// One running instructions fetch that several callers wait for.
class PendingInstructions : public QObject
{
    Q_OBJECT
public:
    bool done = false;
    std::optional<QString> result;
signals:
    void finished();
};

// The assistant's instructions template the service hands out per language: fresh in memory
// for 15 minutes after a fetch, the last text of each language kept in the box as a fallback.
class AssistantInstructionsRepository
{
public:
    static constexpr qint64 kFreshMs = 15 * 60 * 1000;

    AssistantInstructionsRepository(DioClient &dio, Box &box, Clock &clock);
    virtual ~AssistantInstructionsRepository() = default;
    Box &box() const { return m_box; }

    // The text for a language code, or nullopt when neither the service nor the box has one.
    virtual QCoro::Task<std::optional<QString>> get(QString locale);

private:
    QCoro::Task<std::optional<QString>> fetch(QString locale);
    std::optional<QString> fromBox(const QString &locale) const;

    DioClient &m_dio;
    Box &m_box;
    Clock &m_clock;
    QHash<QString, QString> m_bodies;
    QHash<QString, qint64> m_fetchedAtMs;
    QHash<QString, std::shared_ptr<PendingInstructions>> m_inFlight;
    AliveToken m_alive;
};

} // namespace orvel
