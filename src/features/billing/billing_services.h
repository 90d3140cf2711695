#pragma once

#include "features/billing/data/billing_socket_listener.h"
#include "features/billing/domain/billing_event_bus.h"
#include "features/shared/inert_bloc.h"

#include <QObject>

namespace orvel {

class DioClient;

class BillingRemoteDataSource
{
public:
    explicit BillingRemoteDataSource(DioClient &dio) : m_dio(dio) {}

private:
    DioClient &m_dio;
};

class BillingRepository
{
public:
    virtual ~BillingRepository() = default;
};

class BillingRepositoryImpl final : public BillingRepository
{
public:
    explicit BillingRepositoryImpl(BillingRemoteDataSource &remote) : m_remote(remote) {}

private:
    BillingRemoteDataSource &m_remote;
};

// Bills a running voice session at a fixed period.
class VoiceBillingBridge
{
public:
    VoiceBillingBridge(DioClient &dio, BillingEventBus &bus, qint64 periodMs)
        : m_dio(dio), m_bus(bus), m_periodMs(periodMs)
    {
    }
    qint64 periodMs() const { return m_periodMs; }

private:
    DioClient &m_dio;
    BillingEventBus &m_bus;
    qint64 m_periodMs;
};

// The wallet balance.
class BalanceBloc : public InertBloc
{
    Q_OBJECT
public:
    static inline const QString kLoadBalance = QStringLiteral("LoadBalance");

    BalanceBloc(BillingEventBus &bus, BillingRepository &repository)
        : InertBloc(QStringLiteral("BalanceInitial")), m_bus(bus), m_repository(repository)
    {
    }

private:
    BillingEventBus &m_bus;
    BillingRepository &m_repository;
};

class PackagesBloc : public InertBloc
{
    Q_OBJECT
public:
    explicit PackagesBloc(BillingRepository &repository)
        : InertBloc(QStringLiteral("PackagesInitial")), m_repository(repository)
    {
    }

private:
    BillingRepository &m_repository;
};

class TogglesBloc : public InertBloc
{
    Q_OBJECT
public:
    explicit TogglesBloc(BillingRepository &repository)
        : InertBloc(QStringLiteral("TogglesInitial")), m_repository(repository)
    {
    }

private:
    BillingRepository &m_repository;
};

class TransactionsBloc : public InertBloc
{
    Q_OBJECT
public:
    explicit TransactionsBloc(BillingRepository &repository)
        : InertBloc(QStringLiteral("TransactionsInitial")), m_repository(repository)
    {
    }

private:
    BillingRepository &m_repository;
};

} // namespace orvel
