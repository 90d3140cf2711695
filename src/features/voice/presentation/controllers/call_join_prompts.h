#pragma once

#include "features/voice/presentation/voice_call_ports.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace orvel {

// The public room's join dialog and the guest-name prompt, answered by the call screen's
// dialogs. A screen that goes away answers both with none.
class CallJoinPrompts : public QObject, public CallJoinDialogs
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the call screen")
    Q_PROPERTY(bool joinOpen READ joinOpen NOTIFY changed)
    Q_PROPERTY(bool guestOpen READ guestOpen NOTIFY changed)
    Q_PROPERTY(QString creatorName READ creatorName NOTIFY changed)
    Q_PROPERTY(QString creatorAvatar READ creatorAvatar NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool requiresPassword READ requiresPassword NOTIFY changed)
    // The avatar's letter: the creator name's first one upper-cased, "?" without a name.
    Q_PROPERTY(QString initial READ initial NOTIFY changed)

public:
    // The loaded own profile's full name; none while it is not loaded.
    explicit CallJoinPrompts(std::function<std::optional<QString>()> profileName,
                             QObject *parent = nullptr);

    QCoro::Task<std::optional<QString>> joinRoom(std::optional<Json> info) override;
    QCoro::Task<std::optional<QString>> guestName() override;

    // The dialogs' buttons: Enter with the field as typed, or Cancel.
    Q_INVOKABLE void answerJoin(bool enter, const QString &password);
    // A blank name keeps the prompt open; cancel gives none.
    Q_INVOKABLE bool answerGuest(bool enter, const QString &name);
    // The screen went away.
    void cancelAll();

    bool joinOpen() const { return m_joinOpen; }
    bool guestOpen() const { return m_guestOpen; }
    QString creatorName() const { return m_creatorName; }
    QString creatorAvatar() const { return m_creatorAvatar; }
    QString title() const { return m_title; }
    bool requiresPassword() const { return m_requiresPassword; }
    QString initial() const;

signals:
    void changed();
    void joinAnswered(bool entered, const QString &password);
    void guestAnswered(bool entered, const QString &name);

private:
    std::function<std::optional<QString>()> m_profileName;
    bool m_joinOpen = false;
    bool m_guestOpen = false;
    bool m_gone = false;
    QString m_creatorName;
    QString m_creatorAvatar;
    QString m_title;
    bool m_requiresPassword = false;
};

} // namespace orvel
