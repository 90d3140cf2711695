#pragma once

#include "core/utils/json.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

namespace orvel {

// The trusted-devices page: the account's devices, revocation, and the new-device approval
// switch (a field of the profile). Every failure clears the spinner or the saving flag.
class TrustedDevicesViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(bool newDeviceApproval READ newDeviceApproval NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QVariantList devices READ devices NOTIFY changed)
public:
    // Loads at once when `autoLoad` (the page); tests start it themselves.
    explicit TrustedDevicesViewModel(QObject *parent = nullptr);

    bool loading() const { return m_loading; }
    bool saving() const { return m_saving; }
    bool newDeviceApproval() const { return m_newDeviceApproval; }
    QString error() const { return m_error; }
    // Rows: {id, current, title, subtitle, revocable}.
    QVariantList devices() const;

    Q_INVOKABLE void load();
    // After the user confirmed.
    Q_INVOKABLE void revoke(const QString &id);
    Q_INVOKABLE void setApproval(bool value);

    QCoro::Task<> loadTask();
    QCoro::Task<> revokeTask(QString id);
    QCoro::Task<> setApprovalTask(bool value);

signals:
    void changed();

private:
    QString failureText(const std::exception &e) const;

    bool m_loading = true;
    bool m_saving = false;
    bool m_newDeviceApproval = false;
    QString m_error;
    Json m_devices = Json::array();
    quint64 m_loadSerial = 0;
};

} // namespace orvel
