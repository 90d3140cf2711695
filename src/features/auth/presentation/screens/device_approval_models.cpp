/*
 * Runs both sides of a device approval: one model waits for the answer, the other gives it. On the
 * waiting side, status polls and a verified e-mail code both end in handleAnswer(), which passes
 * received tokens to the sign-in state holder; authStateChanged() then moves on or reports the
 * failure. m_pollRunning keeps polls from overlapping, while m_busy and m_completing hold back new
 * code requests. Each coroutine keeps a QPointer to its model and tests it after the wait, since
 * the screen may be gone by then.
 */
#include "device_approval_models.h"

#include "core/api/api_exception.h"
#include "core/utils/run_detached.h"
#include "features/auth/data/auth_remote_data_source.h"
#include "features/auth/presentation/auth_bloc.h"
#include "l10n/app_localizations.h"
#include "l10n/localization.h"

namespace orvel {

namespace {

// Gives the fallback for a missing key and for a value that is no number: "3" yields 3, "abc"
// yields the fallback.
int intArgument(const QVariantMap &args, const QString &key, int fallback)
{
    const QVariant v = args.value(key);
    bool ok = false;
    const int n = v.toInt(&ok);
    return v.isValid() && ok ? n : fallback;
}

} // namespace

// --- waiting ----------------------------------------------------------------------------------

DeviceApprovalWaitingModel::DeviceApprovalWaitingModel(QObject *parent) : SignInScreenModel(parent)
{
    // The status sentence follows the language.
    connect(&Localization::instance(), &Localization::languageChanged, this,
            &DeviceApprovalWaitingModel::changed);
}

DeviceApprovalWaitingModel::~DeviceApprovalWaitingModel()
{
    // Zero means that no automatic send is pending.
    if (m_autoSend)
        clock().cancel(m_autoSend);
}

QString DeviceApprovalWaitingModel::countdownLabel(int seconds)
{
    // 599 splits into 599 / 60 = 9 and 599 % 60 = 59, so "9:59"; 5 is padded to "0:05", and a
    // negative count shows as "0:00".
    seconds = std::max(0, seconds);
    return QString::number(seconds / 60) + u':' +
           QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString DeviceApprovalWaitingModel::countdownLabel() const
{
    return countdownLabel(m_secondsLeft);
}

bool DeviceApprovalWaitingModel::isPolling() const
{
    return m_pollTimer && m_pollTimer->isActive();
}

void DeviceApprovalWaitingModel::started()
{
    const QVariantMap &args = arguments();
    m_approvalToken = args.value(QStringLiteral("approvalToken")).toString();
    m_approverCount = intArgument(args, QStringLiteral("approverCount"), 0);
    m_emailAvailable = args.value(QStringLiteral("emailAvailable")).toBool();
    m_secondsLeft = std::max(0, intArgument(args, QStringLiteral("expiresIn"), 600));

    // With no device to approve the sign-in, the e-mailed code is the way left, so code entry
    // opens at once and the mail is requested automatically.
    if (m_approverCount == 0 && m_emailAvailable) {
        m_codeMode = true;
        // Once the screen has been drawn, without a tap.
        QPointer<DeviceApprovalWaitingModel> self(this);
        m_autoSend = clock().schedule(0, [self] {
            if (!self)
                return;
            // Cleared first, so that the destructor does not cancel a timer that has already
            // fired.
            self->m_autoSend = 0;
            self->sendCode();
        });
    }
    m_pollTimer = std::make_unique<ClockTimer>(clock());
    m_pollTimer->setInterval(kPollMs);
    connect(m_pollTimer.get(), &ClockTimer::timeout, this, [this] {
        // A status request can outlast the 3 s interval; ticks during it are skipped, so at most
        // one runs at a time.
        if (!m_pollRunning && m_outcome == kWaiting)
            runDetached(poll(), QStringLiteral("[Auth] approval status"));
    });
    m_countdownTimer = std::make_unique<ClockTimer>(clock());
    m_countdownTimer->setInterval(kTickMs);
    connect(m_countdownTimer.get(), &ClockTimer::timeout, this, &DeviceApprovalWaitingModel::tick);
    m_pollTimer->start();
    m_countdownTimer->start();
    emit changed();
}

void DeviceApprovalWaitingModel::tick()
{
    // From 1 this gives 0 and stops both timers, including the one that drives this slot.
    m_secondsLeft = std::max(0, m_secondsLeft - 1);
    // At zero the screen stops asking; an e-mailed code can still be verified.
    if (m_secondsLeft == 0)
        stopTimers();
    emit changed();
}

void DeviceApprovalWaitingModel::stopTimers()
{
    // Both timers are null until started() has made them.
    if (m_pollTimer)
        m_pollTimer->stop();
    if (m_countdownTimer)
        m_countdownTimer->stop();
}

QString DeviceApprovalWaitingModel::statusIcon() const
{
    if (m_outcome == kRejected)
        return QStringLiteral("block");
    if (m_outcome == kExpired)
        return QStringLiteral("timer_off");
    if (m_outcome == kEnded)
        return QStringLiteral("error_outline");
    return QStringLiteral("phonelink_lock");
}

QString DeviceApprovalWaitingModel::statusText() const
{
    if (m_outcome == kRejected)
        return texts().deviceApprovalRejected();
    if (m_outcome == kExpired)
        return texts().deviceApprovalExpired();
    if (m_outcome == kEnded)
        return texts().errorGeneral();
    if (m_approverCount < 1)
        return texts().deviceApprovalNoApprovers();
    return texts().deviceApprovalWaiting();
}

void DeviceApprovalWaitingModel::setOutcome(const QString &outcome)
{
    m_outcome = outcome;
    emit changed();
}

QCoro::Task<> DeviceApprovalWaitingModel::poll()
{
    QPointer<DeviceApprovalWaitingModel> self(this);
    // Set before the request and cleared after it on success and failure alike; left set, it would
    // block all later polls.
    m_pollRunning = true;
    std::optional<Json> answer;
    try {
        AuthRemoteDataSource &remote = services().remote();
        answer = co_await remote.deviceApprovalStatus(m_approvalToken);
    } catch (const std::exception &) {
        // The next tick asks again.
    }
    if (!self)
        co_return;
    m_pollRunning = false;
    // The outcome may have changed during the wait, for instance through a verified code; a late
    // answer is then dropped.
    if (answer && m_outcome == kWaiting)
        handleAnswer(*answer);
}

void DeviceApprovalWaitingModel::handleAnswer(const Json &answer)
{
    // A sign-in is already being completed from an earlier answer.
    if (m_completing)
        return;
    const std::optional<QString> status = stringAt(answer, "status");
    if (!status)
        return;
    // A status that matches none of these branches changes nothing here, so a poll that gets one
    // is simply followed by the next.
    if (*status == u"approved") {
        stopTimers();
        const std::optional<QString> access = stringAt(answer, "accessToken");
        const std::optional<QString> refresh = stringAt(answer, "refreshToken");
        // Without both tokens and a state holder no sign-in can follow, so the wait ends here.
        if (!access || !refresh || !auth()) {
            setOutcome(kEnded);
            return;
        }
        // Set before the event is added, because authStateChanged() ignores the states that arrive
        // while this is false. It also keeps isBusy() true during the sign-in.
        m_completing = true;
        emit changed();
        auth()->add(DeviceApprovalCompleted{*access, *refresh});
    } else if (*status == u"rejected") {
        stopTimers();
        setOutcome(kRejected);
    } else if (*status == u"expired") {
        stopTimers();
        setOutcome(kExpired);
    } else if (*status == u"claimed") {
        stopTimers();
        setOutcome(kEnded);
    }
}

void DeviceApprovalWaitingModel::authStateChanged()
{
    // The state holder is shared, so states that do not follow from this screen's approval are
    // passed over.
    if (!m_completing)
        return;
    const AuthState &state = auth()->state();
    if (std::holds_alternative<AuthSuccess>(state)) {
        // m_completing stays set, which keeps code requests blocked while the app moves on.
        postLogin();
    } else if (const auto *s = std::get_if<AuthFailure>(&state)) {
        // Other states, such as AuthLoading, leave the flag alone; only a failure releases it.
        // setOutcome() then signals the change.
        m_completing = false;
        emit snackBar(resolve(s->message), true);
        setOutcome(kEnded);
    }
}

void DeviceApprovalWaitingModel::sendCode()
{
    if (isBusy())
        return;
    runDetached(runSend(), QStringLiteral("[Auth] approval e-mail"));
}

QCoro::Task<> DeviceApprovalWaitingModel::runSend()
{
    QPointer<DeviceApprovalWaitingModel> self(this);
    // A QCoro task runs at once up to its first wait, so the flag is set before sendCode() returns
    // and a second tap is refused.
    m_busy = true;
    m_error.clear();
    emit changed();
    QString failure;
    try {
        AuthRemoteDataSource &remote = services().remote();
        co_await remote.sendDeviceApprovalEmail(m_approvalToken);
    } catch (const ApiException &e) {
        failure = e.message();
    } catch (const std::exception &) {
        failure = AuthBloc::kGeneralError;
    }
    // Nothing of the model may be touched before this test, not even to reset m_busy.
    if (!self)
        co_return;
    m_busy = false;
    if (!failure.isEmpty()) {
        m_error = resolve(failure);
        emit changed();
        co_return;
    }
    // Code entry opens only after the service has accepted the request; after an automatic send it
    // is open already.
    m_codeMode = true;
    emit changed();
    emit snackBar(texts().deviceApprovalEmailSent(), false);
}

void DeviceApprovalWaitingModel::codeEdited(const QString &code)
{
    if (code.size() == kCodeLength)
        verify(code);
}

void DeviceApprovalWaitingModel::verify(const QString &code)
{
    // The length is tested again because QML can call this directly, without codeEdited().
    if (code.size() != kCodeLength || isBusy())
        return;
    runDetached(runVerify(code), QStringLiteral("[Auth] approval code"));
}

// The code is taken by value: the coroutine outlives the call, and a reference to the caller's
// string could dangle after the wait.
QCoro::Task<> DeviceApprovalWaitingModel::runVerify(QString code)
{
    QPointer<DeviceApprovalWaitingModel> self(this);
    m_busy = true;
    m_error.clear();
    emit changed();
    std::optional<Json> answer;
    QString failure;
    try {
        AuthRemoteDataSource &remote = services().remote();
        answer = co_await remote.verifyDeviceApprovalCode(m_approvalToken, code);
    } catch (const ApiException &e) {
        failure = e.message();
    } catch (const std::exception &) {
        failure = AuthBloc::kGeneralError;
    }
    if (!self)
        co_return;
    // No signal is sent yet: with an approved answer handleAnswer() sets m_completing first, so
    // the screen goes from one busy phase to the next without appearing idle between them.
    m_busy = false;
    if (answer) {
        stopTimers();
        handleAnswer(*answer);
        emit changed();
        co_return;
    }
    // The timers keep running: a trusted device may still answer.
    m_error = resolve(failure);
    emit changed();
    // Emptying the field lets the next six characters trigger codeEdited() again.
    emit clearCode();
}

// --- request ----------------------------------------------------------------------------------

void DeviceApprovalRequestModel::approve()
{
    if (canAnswer())
        runDetached(answer(true), QStringLiteral("[Auth] approval answer"));
}

void DeviceApprovalRequestModel::reject()
{
    // m_busy is shared by both answers, so a rejection is ignored while an approval is still on
    // its way, and the reverse.
    if (canAnswer())
        runDetached(answer(false), QStringLiteral("[Auth] approval answer"));
}

QCoro::Task<> DeviceApprovalRequestModel::answer(bool allow)
{
    QPointer<DeviceApprovalRequestModel> self(this);
    m_busy = true;
    m_error.clear();
    emit changed();
    QString failure;
    try {
        AuthRemoteDataSource &remote = services().remote();
        if (allow)
            co_await remote.approveDevice(approvalId());
        else
            co_await remote.rejectDevice(approvalId());
    } catch (const ApiException &e) {
        failure = e.message();
    } catch (const std::exception &) {
        failure = AuthBloc::kGeneralError;
    }
    if (!self)
        co_return;
    m_busy = false;
    // After a failure m_busy is already clear, so canAnswer() allows another try with the same id.
    if (failure.isEmpty())
        m_result = allow ? texts().deviceApprovalApproved() : texts().deviceApprovalDenied();
    else
        m_error = resolve(failure);
    emit changed();
}

void DeviceApprovalRequestModel::close()
{
    // With no page to return to, the messenger takes this screen's place.
    if (canPop())
        pop();
    else
        go(QStringLiteral("/dashboard/messenger"));
}

} // namespace orvel
