#pragma once

#include "core/utils/json.h"

#include <QObject>
#include <QVariant>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <QtQml/qqmlregistration.h>

namespace orvel {

// The private name the signed-in user gives a contact.
class EditAliasViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the profile")
    Q_PROPERTY(QString initialText READ initialText CONSTANT)
    Q_PROPERTY(QString originalNameText READ originalNameText CONSTANT)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)

public:
    struct Deps
    {
        QString targetId;
        std::optional<QString> customName;
        QString profileName;
        std::function<QCoro::Task<Json>(QString path, Json body)> put;
        // The service took the name (the contacts list follows).
        std::function<void(const QString &targetId, const QString &name)> saved;
        // Closes the page with its result.
        std::function<void(const QVariant &)> close;
    };

    explicit EditAliasViewModel(Deps deps, QObject *parent = nullptr);

    QString initialText() const { return m_deps.customName.value_or(m_deps.profileName); }
    QString originalNameText() const;
    bool saving() const { return m_saving; }

    // A blank text sends nothing; a saved alias closes the page with true.
    Q_INVOKABLE void save(const QString &text);
    QCoro::Task<> saveTask(QString text);

signals:
    void savingChanged();
    void notice(const QString &text, bool isError);

private:
    Deps m_deps;
    bool m_saving = false;
};

} // namespace orvel
