#pragma once

#include <QString>
#include <functional>

namespace orvel {

class BoxStore;
class CalendarRemoteDataSource;
class DioClient;
class OutboxQueue;

// The events kept on this device, in the text box "calendar_events_local".
class CalendarLocalDataSource
{
public:
    static inline const QString kBoxName = QStringLiteral("calendar_events_local");
    explicit CalendarLocalDataSource(BoxStore &store) : m_store(store) {}

private:
    BoxStore &m_store;
};

// The task endpoints.
class TaskRemoteDataSource
{
public:
    explicit TaskRemoteDataSource(DioClient &dio) : m_dio(dio) {}

private:
    DioClient &m_dio;
};

class ICalendarRepository
{
public:
    virtual ~ICalendarRepository() = default;
};

class CalendarRepositoryImpl final : public ICalendarRepository
{
public:
    CalendarRepositoryImpl(CalendarLocalDataSource &local, CalendarRemoteDataSource &remote,
                           OutboxQueue &outbox, std::function<QString()> newId)
        : m_local(local), m_remote(remote), m_outbox(outbox), m_newId(std::move(newId))
    {
    }
    CalendarRemoteDataSource &remote() const { return m_remote; }

private:
    CalendarLocalDataSource &m_local;
    CalendarRemoteDataSource &m_remote;
    OutboxQueue &m_outbox;
    std::function<QString()> m_newId;
};

} // namespace orvel
