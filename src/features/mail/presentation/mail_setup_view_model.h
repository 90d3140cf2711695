#pragma once

#include "features/mail/domain/mail_entities.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace orvel {

class Clock;
class ClockTimer;

// Choosing the mailbox's local part: a check 400 ms after the last keystroke (three characters
// or more), then creation, or putting it off. Each answer carries the text it was asked for; an
// answer for an older text is dropped, and create sends the text the user saw reported free.
class MailAddressSetupViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the set-up route")
    Q_PROPERTY(Status status READ status NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(bool checking READ checking NOTIFY changed)
    Q_PROPERTY(bool creating READ creating NOTIFY changed)
    Q_PROPERTY(bool canCreate READ canCreate NOTIFY changed)
    Q_PROPERTY(QString domainSuffix READ domainSuffix CONSTANT)
public:
    static constexpr int kQuietMs = 400;

    enum Status { None, Available, Taken, Reserved, Invalid, Other };
    Q_ENUM(Status)

    struct Deps
    {
        IMailRepository *repository = nullptr;
        Clock *clock = nullptr;
        std::function<void()> markConfirmed; // may throw
        std::function<void()> markDismissed; // may throw
        std::function<void()> toMessenger;
        QString domain;
        // After a creation: the new mailbox.
        std::function<void()> toMailbox{};
    };

    explicit MailAddressSetupViewModel(Deps deps, QObject *parent = nullptr);
    ~MailAddressSetupViewModel() override;

    Status status() const;
    QString statusText() const;
    bool checking() const { return m_checking; }
    bool creating() const { return m_creating; }
    bool canCreate() const;
    QString domainSuffix() const { return u'@' + m_deps.domain; }

    Q_INVOKABLE void setText(const QString &text);
    Q_INVOKABLE void create();
    Q_INVOKABLE void later();

signals:
    void changed();

private:
    QCoro::Task<> check(QString localpart);
    QCoro::Task<> runCreate(QString localpart);

    Deps m_deps;
    ClockTimer *m_timer;
    QString m_normalized;
    std::optional<QString> m_status;
    QString m_chosen; // the local part of the answer shown
    bool m_checking = false;
    int m_inFlight = 0;
    bool m_creating = false;
};

} // namespace orvel
