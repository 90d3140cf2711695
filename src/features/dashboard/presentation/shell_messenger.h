#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <optional>

namespace orvel {

class MessengerBloc;
class MessengerRemoteDataSource;

// What the desktop shell reads of the messenger state holder and the two events it sends it.
class ShellMessengerState : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isConnected() const = 0;
    virtual std::optional<QString> currentUserId() const = 0;
    // The payload of the pending "call_invite", or none.
    virtual std::optional<QVariantMap> pendingCallInvite() const = 0;

    virtual void connectMessenger(const QString &accessToken,
                                  const std::optional<QString> &userId) = 0;
    // Clears the pending invitation and its entries in the conversations.
    virtual void dismissCallInvite() = 0;

signals:
    void stateChanged();
};

// What the desktop shell uses of the realtime connection.
class ShellRealtime : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isConnected() const = 0;
    virtual void sendCallEnded(const QString &conversationId, const QString &roomName) = 0;

signals:
    // The socket dropped its connection.
    void disconnected();
    // The socket is connected (first time or again).
    void connected();
    // The service refused the connection; the socket stopped and only a new connect helps.
    void refused();
};

// The registry's messenger state holder behind the shell's interface.
class MessengerBlocShellState final : public ShellMessengerState
{
    Q_OBJECT
public:
    explicit MessengerBlocShellState(MessengerBloc &bloc, QObject *parent = nullptr);

    bool isConnected() const override;
    std::optional<QString> currentUserId() const override;
    std::optional<QVariantMap> pendingCallInvite() const override;
    void connectMessenger(const QString &accessToken,
                          const std::optional<QString> &userId) override;
    void dismissCallInvite() override;

private:
    MessengerBloc &m_bloc;
};

// The registry's realtime data source behind the shell's interface.
class RemoteDataSourceShellRealtime final : public ShellRealtime
{
    Q_OBJECT
public:
    explicit RemoteDataSourceShellRealtime(MessengerRemoteDataSource &source,
                                           QObject *parent = nullptr);

    bool isConnected() const override;
    void sendCallEnded(const QString &conversationId, const QString &roomName) override;

private:
    MessengerRemoteDataSource &m_source;
};

} // namespace orvel
