#pragma once

#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace orvel {

// The billing formatters for the views, in the current language.
class BillingFormat : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QStringList featureKeys READ featureKeys CONSTANT)
    Q_PROPERTY(QString walletLocation READ walletLocation CONSTANT)
public:
    using QObject::QObject;

    QStringList featureKeys() const;
    // The wallet without a preferred package, as the balance chip opens it.
    QString walletLocation() const { return QStringLiteral("/dashboard/billing/wallet"); }

    Q_INVOKABLE QString planckToMicroOrv(const QString &planck) const;
    Q_INVOKABLE QString formatIsoDate(const QString &iso) const;
    Q_INVOKABLE bool isCreditTx(const QString &type, const QString &amountPlanck) const;
    Q_INVOKABLE QString typeLabel(const QString &type) const;
    Q_INVOKABLE QString txIcon(const QString &type, const QString &amountPlanck) const;
    // An empty text for a missing key.
    Q_INVOKABLE QString featureLabel(const QVariant &featureKey) const;
    Q_INVOKABLE QString featureLabelLong(const QString &featureKey) const;
};

} // namespace orvel
