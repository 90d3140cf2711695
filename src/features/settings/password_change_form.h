#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

namespace orvel {

// The change-password sheet's logic. Lives as long as the sheet: closing it drops the form,
// and a request still running then changes nothing visible. The passwords are held only for
// the request and never logged.
class PasswordChangeForm : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
public:
    explicit PasswordChangeForm(QObject *parent = nullptr);

    bool saving() const { return m_saving; }

    // Runs the rule checks, then the request. Does nothing while saving.
    Q_INVOKABLE void submit(const QString &current, const QString &newPassword,
                            const QString &confirmation);

signals:
    void savingChanged();
    // A rule or request failure: the sheet stays open, the fields keep their text.
    void failed(const QString &message);
    // The password was changed: the sheet closes and shows `message`.
    void succeeded(const QString &message);

private:
    QCoro::Task<> send(QString current, QString newPassword);
    void setSaving(bool saving);

    bool m_saving = false;
};

} // namespace orvel
