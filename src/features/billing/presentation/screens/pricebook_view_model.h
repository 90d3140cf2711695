#pragma once

#include "features/billing/presentation/screens/billing_list_models.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

namespace orvel {

class BillingRepository;

// The price book screen: one request for the price list, started when it is made and replaced
// by "Retry". No state holder and no cache.
class PricebookViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the price book route")
    Q_PROPERTY(Status status READ status NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(orvel::PricebookListModel *items READ items CONSTANT)
public:
    enum Status {
        Waiting,     // a spinner
        Failed,      // the failure's text with "Retry"
        Unavailable, // no list or an empty one
        Shown,       // the rows
    };
    Q_ENUM(Status)

    struct Deps
    {
        BillingRepository *repository = nullptr;
    };

    explicit PricebookViewModel(Deps deps, QObject *parent = nullptr);

    Status status() const { return m_status; }
    QString errorText() const { return m_errorText; }
    PricebookListModel *items() const { return m_items; }

    // Replaces the request by a new one.
    Q_INVOKABLE void retry();

signals:
    void changed();

private:
    QCoro::Task<> fetch(quint64 request);
    void finish(Status status, const QString &errorText);

    BillingRepository *m_repository;
    PricebookListModel *m_items;
    Status m_status = Waiting;
    QString m_errorText;
    quint64 m_request = 0;
};

} // namespace orvel
