#pragma once

#include "core/models/keyed_list_model.h"
#include "core/utils/json.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

namespace orvel {

class AuthRemoteDataSource;
class ProfileRemoteDataSource;

// One device as the service lists it, keyed by its id (by its place when it has none: such a
// row can never be addressed anyway).
struct TrustedDeviceRecord
{
    QString key;
    Json device;
};

// The rows of the trusted-devices page; their texts follow the language.
class TrustedDeviceListModel : public KeyedListModel<TrustedDeviceRecord>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the trusted-devices view-model")
public:
    enum Role {
        DeviceIdRole = Qt::UserRole + 1, // the device's id ("" when the service gave none)
        CurrentRole,                     // this client's own device
        TitleRole,                       // its label, else its description, else a dash
        SubtitleRole,                    // "this device · place · ip · last sign-in"
        RevocableRole,                   // another device with an id
    };
    Q_ENUM(Role)

    explicit TrustedDeviceListModel(QObject *parent = nullptr);

    // The service's device list (the elements of its array).
    void setDevices(const Json &devices);

    QHash<int, QByteArray> roleNames() const override;

protected:
    QString recordId(const TrustedDeviceRecord &record) const override { return record.key; }
    QVariant roleData(const TrustedDeviceRecord &record, int role) const override;
};

// The trusted-devices page: the account's devices, revocation, and the new-device approval
// switch (a field of the profile). Made by the page's route; starts loading at once. Every
// failure clears the spinner or the saving flag.
class TrustedDevicesViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the trusted-devices route")
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(bool newDeviceApproval READ newDeviceApproval NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(orvel::TrustedDeviceListModel *devices READ devices CONSTANT)
public:
    struct Deps
    {
        // Either missing fails every request with the general error.
        AuthRemoteDataSource *auth = nullptr;
        ProfileRemoteDataSource *profile = nullptr;
    };

    explicit TrustedDevicesViewModel(Deps deps, QObject *parent = nullptr);

    bool loading() const { return m_loading; }
    bool saving() const { return m_saving; }
    bool newDeviceApproval() const { return m_newDeviceApproval; }
    QString error() const { return m_error; }
    TrustedDeviceListModel *devices() const { return m_devices; }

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

    Deps m_deps;
    bool m_loading = true;
    bool m_saving = false;
    bool m_newDeviceApproval = false;
    QString m_error;
    TrustedDeviceListModel *m_devices;
    quint64 m_loadSerial = 0;
};

} // namespace orvel
