#pragma once

#include "features/messenger/presentation/conversations/conversations_environment.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace orvel {

// The nickname check of the conversation list and its sheet: a user without a nickname gets
// a sheet that only a saved, valid nickname closes.
class UsernameGate : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the conversation list")
    Q_PROPERTY(bool sheetOpen READ sheetOpen NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    // The nickname known to the list once the check passed or a save succeeded.
    Q_PROPERTY(QString nickname READ nickname NOTIFY changed)
public:
    static constexpr int kMinLength = 3;
    static constexpr int kMaxLength = 30;

    explicit UsernameGate(ConversationsEnvironment env, QObject *parent = nullptr);

    bool sheetOpen() const { return m_sheetOpen; }
    QString text() const { return m_text; }
    QString errorText() const { return m_error; }
    bool saving() const { return m_saving; }
    QString nickname() const { return m_nickname; }

    // "^[a-zA-Z0-9_]{3,30}$".
    static bool isValidNickname(const QString &text);
    // `text` without the characters a nickname cannot hold (typed or pasted alike).
    Q_INVOKABLE static QString filtered(const QString &text);

    // The field's text changed: kept filtered; an error shown goes away.
    Q_INVOKABLE void edit(const QString &text);
    // Reads the profile (the service, else the cached copy) and opens the sheet when it has no
    // nickname.
    Q_INVOKABLE void check();
    QCoro::Task<> checkAsync();
    // Saves the field's nickname; closes the sheet once the service took it.
    Q_INVOKABLE void save();
    QCoro::Task<> saveAsync();

signals:
    void changed();

private:
    ConversationsEnvironment m_env;
    bool m_sheetOpen = false;
    QString m_text;
    QString m_error;
    bool m_saving = false;
    QString m_nickname;
};

} // namespace orvel
