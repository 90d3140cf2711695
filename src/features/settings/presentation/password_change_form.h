#pragma once

#include "features/settings/presentation/settings_view_model.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

namespace orvel {

class AuthRemoteDataSource;

// The change-password sheet's logic. Lives as long as the sheet: closing it drops the form,
// and a request still running then changes nothing visible. The passwords are held only for
// the request and never logged.
class PasswordChangeForm : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
    // The settings page it belongs to: its account data source sends the change.
    Q_PROPERTY(
        orvel::SettingsViewModel *settings READ settings WRITE setSettings NOTIFY settingsChanged)
public:
    explicit PasswordChangeForm(QObject *parent = nullptr);

    bool saving() const { return m_saving; }
    SettingsViewModel *settings() const { return m_settings; }
    void setSettings(SettingsViewModel *settings);
    // Without a settings page (tests).
    void setAuth(AuthRemoteDataSource *auth) { m_auth = auth; }

    // Runs the rule checks, then the request. Does nothing while saving.
    Q_INVOKABLE void submit(const QString &current, const QString &newPassword,
                            const QString &confirmation);

signals:
    void savingChanged();
    void settingsChanged();
    // A rule or request failure: the sheet stays open, the fields keep their text.
    void failed(const QString &message);
    // The password was changed: the sheet closes and shows `message`.
    void succeeded(const QString &message);

private:
    QCoro::Task<> send(QString current, QString newPassword);
    void setSaving(bool saving);

    bool m_saving = false;
    QPointer<SettingsViewModel> m_settings;
    AuthRemoteDataSource *m_auth = nullptr;
};

} // namespace orvel
