/*
 * Gives QML one model for each side of a device approval, both built on SignInScreenModel. Their
 * properties share a single changed() signal, so code that alters a field has to emit it, or the
 * screen keeps showing the old value. The waiting model copies its arguments in started() and then
 * merges two sources, status polls and e-mailed codes, into one outcome. The request model reads
 * its arguments on each access and stores only the progress and result of its answer.
 */
#pragma once

#include "core/utils/clock.h"
#include "core/utils/json.h"
#include "features/auth/presentation/screens/sign_in_screen_model.h"

#include <memory>

namespace orvel {

class ClockTimer;

// The device-approval waiting screen: polls the approval every 3 s and counts down each
// second until a trusted device answers, or takes a code sent by e-mail. An approval with
// tokens becomes a sign-in through the state holder, like a password sign-in.
class DeviceApprovalWaitingModel : public orvel::SignInScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool waiting READ isWaiting NOTIFY changed)
    // The icon and the sentence under it, for the outcome and the approvers.
    Q_PROPERTY(QString statusIcon READ statusIcon NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(int secondsLeft READ secondsLeft NOTIFY changed)
    Q_PROPERTY(QString countdownLabel READ countdownLabel NOTIFY changed)
    Q_PROPERTY(bool codeMode READ codeMode NOTIFY changed)
    Q_PROPERTY(bool busy READ isBusy NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(int approverCount READ approverCount NOTIFY changed)
    Q_PROPERTY(bool emailAvailable READ emailAvailable NOTIFY changed)
    Q_PROPERTY(bool polling READ isPolling NOTIFY changed)
public:
    // With the default 600 s this makes about 600 / 3 = 200 polls before the countdown stops them.
    static constexpr qint64 kPollMs = 3000;
    static constexpr qint64 kTickMs = 1000;
    // Both codeEdited() and verify() ignore a code of another length.
    static constexpr int kCodeLength = 6;
    // Outcomes: waiting, rejected, expired, or ended (an answer that leads nowhere).
    static inline const QString kWaiting = QStringLiteral("waiting");
    static inline const QString kRejected = QStringLiteral("rejected");
    // Comes only from the service's answer; the local countdown reaching zero leaves the outcome
    // at waiting.
    static inline const QString kExpired = QStringLiteral("expired");
    // Covers a claimed approval, an approval that lacks tokens or a state holder, and a sign-in
    // that failed afterwards.
    static inline const QString kEnded = QStringLiteral("ended");

    explicit DeviceApprovalWaitingModel(QObject *parent = nullptr);
    // Defined out of line, because the unique_ptr members need the full ClockTimer type to delete
    // their timers.
    ~DeviceApprovalWaitingModel() override;

    QString outcome() const { return m_outcome; }
    bool isWaiting() const { return m_outcome == kWaiting; }
    QString statusIcon() const;
    QString statusText() const;
    int secondsLeft() const { return m_secondsLeft; }
    // "9:59", "0:05".
    QString countdownLabel() const;
    static QString countdownLabel(int seconds);
    bool codeMode() const { return m_codeMode; }
    // Spans two phases, a running code request and the sign-in that follows an approval;
    // sendCode() and verify() do nothing in either.
    bool isBusy() const { return m_busy || m_completing; }
    QString error() const { return m_error; }
    int approverCount() const { return m_approverCount; }
    bool emailAvailable() const { return m_emailAvailable; }
    bool isPolling() const;

    Q_INVOKABLE void sendCode();
    Q_INVOKABLE void verify(const QString &code);
    Q_INVOKABLE void codeEdited(const QString &code);
    Q_INVOKABLE void backToLogin() { go(QStringLiteral("/auth/login")); }

signals:
    void changed();
    void clearCode();

protected:
    void started() override;
    void authStateChanged() override;

private:
    QCoro::Task<> poll();
    QCoro::Task<> runSend();
    QCoro::Task<> runVerify(QString code);
    // Shared by poll() and runVerify(), so both kinds of answer follow the same rules.
    void handleAnswer(const Json &answer);
    void tick();
    void stopTimers();
    void setOutcome(const QString &outcome);

    QString m_approvalToken;
    int m_approverCount = 0;
    bool m_emailAvailable = false;
    // Kept at zero or above by started() and tick().
    int m_secondsLeft = 600;
    // Once it leaves waiting nothing sets it back, and later poll answers are ignored.
    QString m_outcome = kWaiting;
    // Never reset once true.
    bool m_codeMode = false;
    bool m_busy = false;
    // True from an approval with tokens until the sign-in fails; it stays true after a success.
    bool m_completing = false;
    // Kept apart from m_busy, so that background polls do not block sending or checking a code.
    bool m_pollRunning = false;
    QString m_error;
    // Made in started(), so isPolling() has to allow for null before that.
    std::unique_ptr<ClockTimer> m_pollTimer;
    std::unique_ptr<ClockTimer> m_countdownTimer;
    // Zero when nothing is scheduled.
    Clock::TimerId m_autoSend = 0;
};

// The approval request screen on a signed-in device: allows or rejects another device's
// sign-in.
class DeviceApprovalRequestModel : public orvel::SignInScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString deviceInfo READ deviceInfo NOTIFY changed)
    Q_PROPERTY(QString ip READ ip NOTIFY changed)
    Q_PROPERTY(QString location READ location NOTIFY changed)
    Q_PROPERTY(bool canAnswer READ canAnswer NOTIFY changed)
    Q_PROPERTY(bool busy READ isBusy NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString result READ result NOTIFY changed)
public:
    using SignInScreenModel::SignInScreenModel;

    // Empty when the argument is missing, which makes canAnswer() false and turns approve() and
    // reject() into no-ops.
    QString approvalId() const
    {
        return arguments().value(QStringLiteral("approvalId")).toString();
    }
    QString deviceInfo() const
    {
        return arguments().value(QStringLiteral("deviceInfo")).toString();
    }
    QString ip() const { return arguments().value(QStringLiteral("ip")).toString(); }
    QString location() const { return arguments().value(QStringLiteral("location")).toString(); }
    // An id to answer for, and no answer running.
    bool canAnswer() const { return !approvalId().isEmpty() && !m_busy; }
    bool isBusy() const { return m_busy; }
    QString error() const { return m_error; }
    QString result() const { return m_result; }

    Q_INVOKABLE void approve();
    Q_INVOKABLE void reject();
    Q_INVOKABLE void close();

signals:
    void changed();

protected:
    // The shown details are read straight from the arguments, so QML needs this signal to read
    // them again.
    void started() override { emit changed(); }

private:
    QCoro::Task<> answer(bool allow);

    bool m_busy = false;
    // Cleared whenever a new answer starts.
    QString m_error;
    // Filled only once the service has accepted an answer.
    QString m_result;
};

} // namespace orvel
