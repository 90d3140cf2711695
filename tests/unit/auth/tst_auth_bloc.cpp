/*
 * Checks how AuthBloc turns events into states and hook calls, by comparing ordered text logs. A
 * scripted repository supplies answers or errors and can be held at a gate, while a recorder turns
 * state changes and hooks into lines of one list. Where the repository shares that list, a test
 * sees calls, hooks and states in their true order. The last test swaps in the real repository to
 * check that a login overtaken by a sign-out leaves nothing in the token store.
 */
#include "unit/auth/auth_test_support.h"

#include "support/test_registry.h"

#include <QTest>
#include <coroutine>
#include <deque>

using namespace orvel;
using namespace orvel::test;

// NotVerified differs from Succeed only in sendEmailVerification(); the other calls treat both as
// success.
enum class Scripted { Succeed, Api, Other, TwoFA, Approval, NotVerified };

namespace {

// Holds a call until released.
struct Gate
{
    // Stays true after release(), so later waits on the same gate pass straight through.
    bool open = false;
    // Room for one suspended call: a second wait() on a closed gate would overwrite the first
    // handle, and that call would never resume.
    std::coroutine_handle<> waiter;
    void release()
    {
        // Set before resuming, because the resumed code runs inside this call and may wait on the
        // gate again.
        open = true;
        // The handle is taken out before resume(), so a second release() cannot resume the same
        // coroutine twice.
        if (auto h = std::exchange(waiter, {}))
            h.resume();
    }
    auto wait()
    {
        struct Awaiter
        {
            Gate *gate;
            bool await_ready() const noexcept { return gate->open; }
            // Keeps only a pointer to the gate, which must therefore outlive the suspended call.
            void await_suspend(std::coroutine_handle<> h) { gate->waiter = h; }
            void await_resume() const noexcept {}
        };
        return Awaiter{this};
    }
};

// A repository that answers as told; calls are logged in the order they start and end.
class ScriptedRepository final : public IAuthRepository
{
public:
    Scripted outcome = Scripted::Succeed;
    Gate *gate = nullptr; // when set, every call waits for it
    bool logoutThrows = false;
    QStringList *log = nullptr;

    QCoro::Task<AuthTokens> login(QString, QString) override { return tokens("login"); }
    QCoro::Task<AuthTokens> registerAccount(QString, QString, std::optional<QString>,
                                            std::optional<QString>, std::optional<QString>) override
    {
        return tokens("register");
    }
    QCoro::Task<AuthTokens> verify2FA(QString, QString) override { return tokens("2fa"); }
    QCoro::Task<AuthTokens> completeDeviceApproval(QString, QString) override
    {
        return tokens("approval");
    }
    QCoro::Task<> logout() override
    {
        // logout() goes by neither gate nor outcome, so a sign-out can finish while a request is
        // held. The line is logged before the throw, which makes a failing attempt visible too.
        note(QStringLiteral("repository logout"));
        if (logoutThrows)
            throw SecureStorageError("store unreadable");
        co_return;
    }
    QCoro::Task<> requestPasswordReset(QString) override { co_await run("forgot"); }
    QCoro::Task<QString> verifyPasswordResetCode(QString, QString) override
    {
        co_await run("reset code");
        co_return QStringLiteral("rst-1");
    }
    QCoro::Task<> resetPassword(QString, QString) override { co_await run("new password"); }
    QCoro::Task<Json> sendEmailVerification() override
    {
        co_await run("send verification");
        // One answer carries the text "yes" and the other a real boolean, to show that a value of
        // the wrong type is not read as true.
        co_return outcome == Scripted::NotVerified ? Json{{"alreadyVerified", "yes"}}
                                                   : Json{{"alreadyVerified", true}};
    }
    QCoro::Task<> confirmEmailVerification(QString) override { co_await run("confirm"); }

private:
    void note(const QString &line)
    {
        if (log)
            *log << line;
    }
    QCoro::Task<> run(const char *name)
    {
        note(QStringLiteral("start ") + QLatin1String(name));
        // The pointer is read once, at the start of the call. Changing or clearing gate afterwards
        // affects later calls, while a held one still waits on the Gate object it began with.
        if (gate)
            co_await gate->wait();
        // Logged before the outcome is applied, so "end" appears for failing calls as well. The
        // outcome itself is read only now, after any wait.
        note(QStringLiteral("end ") + QLatin1String(name));
        switch (outcome) {
        case Scripted::Api:
            throw ApiException(400, QStringLiteral("Server says no"));
        case Scripted::Other:
            throw JsonFormatError("accessToken is not a text");
        case Scripted::TwoFA:
            throw TwoFARequiredException(QStringLiteral("ch-1"), QStringLiteral("a@b.c"));
        case Scripted::Approval:
            throw DeviceApprovalRequiredException(QStringLiteral("apt"), 2, true, 600);
        case Scripted::Succeed:
        case Scripted::NotVerified:
            break;
        }
    }
    QCoro::Task<AuthTokens> tokens(const char *name)
    {
        co_await run(name);
        // The same access token appears in the expected "AuthSuccess:access-1" lines, so changing
        // it here breaks those sequences.
        co_return AuthTokens{QStringLiteral("access-1"), QStringLiteral("refresh-1")};
    }
};

// The real repository, noting how its login ended.
class ObservedRepository final : public IAuthRepository
{
public:
    explicit ObservedRepository(IAuthRepository &inner) : m_inner(inner) {}
    // Stays empty while the login is running, and also if it ends in an error other than
    // SignInSupersededError.
    QString loginOutcome;

    QCoro::Task<AuthTokens> login(QString email, QString password) override
    {
        // Login is awaited here, unlike the calls below that just hand on the inner task, because
        // its result has to be seen on the way through.
        try {
            AuthTokens t = co_await m_inner.login(email, password);
            loginOutcome = QStringLiteral("tokens");
            co_return t;
        } catch (const SignInSupersededError &) {
            loginOutcome = QStringLiteral("superseded");
            // Rethrown so that AuthBloc meets the same error it would get from the inner
            // repository.
            throw;
        }
    }
    QCoro::Task<AuthTokens> registerAccount(QString e, QString p, std::optional<QString> f,
                                            std::optional<QString> l,
                                            std::optional<QString> u) override
    {
        return m_inner.registerAccount(e, p, f, l, u);
    }
    QCoro::Task<AuthTokens> verify2FA(QString c, QString code) override
    {
        return m_inner.verify2FA(c, code);
    }
    QCoro::Task<AuthTokens> completeDeviceApproval(QString a, QString r) override
    {
        return m_inner.completeDeviceApproval(a, r);
    }
    QCoro::Task<> logout() override { return m_inner.logout(); }
    QCoro::Task<> requestPasswordReset(QString e) override
    {
        return m_inner.requestPasswordReset(e);
    }
    QCoro::Task<QString> verifyPasswordResetCode(QString c, QString e) override
    {
        return m_inner.verifyPasswordResetCode(c, e);
    }
    QCoro::Task<> resetPassword(QString p, QString t) override
    {
        return m_inner.resetPassword(p, t);
    }
    QCoro::Task<Json> sendEmailVerification() override { return m_inner.sendEmailVerification(); }
    QCoro::Task<> confirmEmailVerification(QString c) override
    {
        return m_inner.confirmEmailVerification(c);
    }

private:
    IAuthRepository &m_inner;
};

// A state as one text, fields included.
QString describe(const AuthState &state)
{
    // Stays empty for states with no branch below, and the result is then the bare state name. A
    // failure with message "Server says no" becomes "AuthFailure:Server says no"; one with an
    // empty message would read just "AuthFailure".
    QString fields;
    if (const auto *s = std::get_if<AuthFailure>(&state))
        fields = s->message;
    else if (const auto *s = std::get_if<AuthRequires2FA>(&state))
        fields = s->email + u':' + s->challengeToken;
    else if (const auto *s = std::get_if<AuthRequiresDeviceApproval>(&state))
        fields = QStringLiteral("%1:%2:%3:%4")
                     .arg(s->approvalToken)
                     .arg(s->approverCount)
                     .arg(s->emailAvailable ? QStringLiteral("true") : QStringLiteral("false"))
                     .arg(s->expiresIn);
    else if (const auto *s = std::get_if<EmailVerifyCodeSent>(&state))
        fields = s->alreadyVerified ? QStringLiteral("true") : QStringLiteral("false");
    else if (const auto *s = std::get_if<PasswordResetCodeSent>(&state))
        fields = s->email;
    else if (const auto *s = std::get_if<PasswordResetCodeVerified>(&state))
        fields = s->email + u':' + s->resetToken;
    else if (const auto *s = std::get_if<AuthSuccess>(&state))
        fields = s->accessToken;
    return fields.isEmpty() ? authStateName(state) : authStateName(state) + u':' + fields;
}

// Records every state the holder emits and the hooks it calls, in one sequence.
struct Recorder
{
    QStringList log;
    // The hooks capture this recorder by pointer, so it has to outlive the bloc. The tests declare
    // it first, which destroys it last.
    AuthBlocHooks hooks()
    {
        AuthBlocHooks h;
        h.disconnectMessenger = [this] { log << QStringLiteral("disconnect"); };
        h.unlockSession = [this] { log << QStringLiteral("unlock"); };
        // This lambda is itself a coroutine and reaches the recorder through its own closure. It
        // never suspends, so the line is logged before the call returns and the closure is not
        // needed later.
        h.startMesh = [this]() -> QCoro::Task<> {
            log << QStringLiteral("mesh start");
            co_return;
        };
        h.tearDownMesh = [this] { log << QStringLiteral("mesh down"); };
        return h;
    }
    void follow(AuthBloc &bloc)
    {
        // The slot reads the state when the signal fires rather than receiving it as an argument.
        // Sender and context are the same object, so on its own thread the slot runs at once,
        // before the state can move on. The starting state is not logged, as nothing is emitted
        // for it here.
        QObject::connect(&bloc, &AuthBloc::stateChanged, &bloc,
                         [this, &bloc] { log << describe(bloc.state()); });
    }
};

AuthEvent eventNamed(const QString &name)
{
    if (name == u"login")
        return LoginSubmitted{QStringLiteral("a@b.c"), QStringLiteral("pw")};
    if (name == u"register")
        return RegisterSubmitted{QStringLiteral("a@b.c"), QStringLiteral("pw"), {}, {}, {}};
    if (name == u"2fa")
        return TwoFASubmitted{QStringLiteral("123456"), QStringLiteral("ch-1")};
    if (name == u"forgot")
        return ForgotPasswordRequested{QStringLiteral("a@b.c")};
    if (name == u"reset code")
        return ForgotPasswordCodeVerified{QStringLiteral("a@b.c"), QStringLiteral("111111")};
    if (name == u"new password")
        return ForgotPasswordNewPassword{QStringLiteral("rst-1"), QStringLiteral("pw-2")};
    if (name == u"send verification")
        return EmailVerifySendRequested{};
    if (name == u"confirm")
        return EmailVerifySubmitted{QStringLiteral("222222")};
    // Reached by "approval", but also by any name not matched above, so a misspelled name in the
    // table ends up here instead of failing. The tokens equal those of the scripted repository,
    // which lets this event share the signed-in sequence.
    return DeviceApprovalCompleted{QStringLiteral("access-1"), QStringLiteral("refresh-1")};
}

} // namespace

// Lets the data table store Scripted values in a QVariant. The macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(Scripted)

class TstAuthBloc : public QObject
{
    Q_OBJECT

private slots:
    // A handler mapping an outcome to the wrong state or fallback key, skipping the loading
    // state, unlocking after the screens heard of the sign-in, or starting the mesh where no
    // one signed in.
    void requestEvents_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<Scripted>("outcome");
        QTest::addColumn<QStringList>("sequence");
        // The order is part of the check: unlock comes before AuthSuccess, so screens reacting to
        // the state find the session unlocked, and the mesh starts only after it.
        const QStringList signedIn{"AuthLoading", "unlock", "AuthSuccess:access-1", "mesh start"};
        const QStringList api{"AuthLoading", "AuthFailure:Server says no"};
        // An ApiException shows the server's own message, while other errors fall back to a fixed
        // key. Events that submit a code use the invalidCode key below; the rest use this one.
        const QStringList general{"AuthLoading", "AuthFailure:error.general"};
        const QStringList invalidCode{"AuthLoading", "AuthFailure:error.invalidCode"};
        QTest::newRow("login") << "login" << Scripted::Succeed << signedIn;
        QTest::newRow("login api") << "login" << Scripted::Api << api;
        QTest::newRow("login other") << "login" << Scripted::Other << general;
        QTest::newRow("login 2fa") << "login" << Scripted::TwoFA
                                   << QStringList{"AuthLoading", "AuthRequires2FA:a@b.c:ch-1"};
        QTest::newRow("login approval")
            << "login" << Scripted::Approval
            << QStringList{"AuthLoading", "AuthRequiresDeviceApproval:apt:2:true:600"};
        QTest::newRow("register") << "register" << Scripted::Succeed << signedIn;
        QTest::newRow("register api") << "register" << Scripted::Api << api;
        QTest::newRow("register other") << "register" << Scripted::Other << general;
        QTest::newRow("2fa") << "2fa" << Scripted::Succeed << signedIn;
        QTest::newRow("2fa api") << "2fa" << Scripted::Api << api;
        QTest::newRow("2fa other") << "2fa" << Scripted::Other << invalidCode;
        // A correct second factor can still lead to a device approval, so this event needs that
        // branch just as login does.
        QTest::newRow("2fa approval")
            << "2fa" << Scripted::Approval
            << QStringList{"AuthLoading", "AuthRequiresDeviceApproval:apt:2:true:600"};
        QTest::newRow("approval done") << "approval" << Scripted::Succeed << signedIn;
        QTest::newRow("approval done other") << "approval" << Scripted::Other << general;
        QTest::newRow("forgot") << "forgot" << Scripted::Succeed
                                << QStringList{"AuthLoading", "PasswordResetCodeSent:a@b.c"};
        QTest::newRow("forgot other") << "forgot" << Scripted::Other << general;
        QTest::newRow("reset code")
            << "reset code" << Scripted::Succeed
            << QStringList{"AuthLoading", "PasswordResetCodeVerified:a@b.c:rst-1"};
        QTest::newRow("reset code api") << "reset code" << Scripted::Api << api;
        QTest::newRow("reset code other") << "reset code" << Scripted::Other << invalidCode;
        QTest::newRow("new password") << "new password" << Scripted::Succeed
                                      << QStringList{"AuthLoading", "PasswordResetSuccess"};
        QTest::newRow("new password other") << "new password" << Scripted::Other << general;
        QTest::newRow("send verification")
            << "send verification" << Scripted::Succeed
            << QStringList{"AuthLoading", "EmailVerifyCodeSent:true"};
        // The repository answers with the text "yes" here, and the expected state carries false.
        QTest::newRow("send verification not true")
            << "send verification" << Scripted::NotVerified
            << QStringList{"AuthLoading", "EmailVerifyCodeSent:false"};
        QTest::newRow("send verification other")
            << "send verification" << Scripted::Other << general;
        QTest::newRow("confirm") << "confirm" << Scripted::Succeed
                                 << QStringList{"AuthLoading", "EmailVerifySuccess"};
        QTest::newRow("confirm api") << "confirm" << Scripted::Api << api;
        QTest::newRow("confirm other") << "confirm" << Scripted::Other << invalidCode;
    }
    void requestEvents()
    {
        QFETCH(QString, event);
        QFETCH(Scripted, outcome);
        QFETCH(QStringList, sequence);
        ScriptedRepository repository;
        repository.outcome = outcome;
        Recorder r;
        // The bloc is declared after the repository and recorder it uses, so it is destroyed
        // before them.
        AuthBloc bloc(repository, r.hooks());
        r.follow(bloc);
        bloc.add(eventNamed(event));
        // Retries while the event loop runs, since a request may finish on a later turn.
        QTRY_COMPARE(r.log, sequence);
    }

    // Equal states repeated to the listeners, or a repeated failure swallowed although the
    // user asked again.
    void equalStatesNotRepeated()
    {
        ScriptedRepository repository;
        repository.outcome = Scripted::Api;
        Recorder r;
        AuthBloc bloc(repository, r.hooks());
        r.follow(bloc);
        bloc.add(eventNamed(QStringLiteral("login")));
        bloc.add(eventNamed(QStringLiteral("login")));
        // Two attempts give two entries each. The AuthLoading between the failures makes the
        // second one a change of state, so it is reported again although its text is the same.
        QTRY_COMPARE(r.log.size(), 4);
        QCOMPARE(r.log, (QStringList{"AuthLoading", "AuthFailure:Server says no", "AuthLoading",
                                     "AuthFailure:Server says no"}));
        r.log.clear();
        bloc.add(LogoutRequested{});
        // The repository has no log in this test, so its own logout line is absent from the
        // sequence.
        QTRY_COMPARE(r.log, (QStringList{"disconnect", "mesh down", "AuthLoggedOut"}));
        bloc.add(LogoutRequested{});
        // The second sign-out runs its steps again, giving two "mesh down" lines, but the state is
        // already AuthLoggedOut and is not announced twice.
        QTRY_COMPARE(r.log.count(u"mesh down"_qs), 2);
        QCOMPARE(r.log.count(u"AuthLoggedOut"_qs), 1);
    }

    // A sign-out that stops at a failing store: no signed-out state, the mesh left running.
    void signOutSteps_data()
    {
        QTest::addColumn<bool>("repositoryFails");
        QTest::newRow("clean") << false;
        QTest::newRow("repository fails") << true;
    }
    void signOutSteps()
    {
        QFETCH(bool, repositoryFails);
        ScriptedRepository repository;
        repository.logoutThrows = repositoryFails;
        Recorder r;
        repository.log = &r.log;
        AuthBloc bloc(repository, r.hooks());
        r.follow(bloc);
        bloc.add(LogoutRequested{});
        // Both rows expect the same list: an error from the repository's logout must stop neither
        // the mesh teardown nor the signed-out state.
        QTRY_COMPARE(
            r.log, (QStringList{"disconnect", "repository logout", "mesh down", "AuthLoggedOut"}));
        // Without any hooks (no messenger, no mesh) it still ends signed out.
        AuthBloc bare(repository);
        // In the failing row the repository throws here as well, so the bare holder is tried with
        // both endings.
        bare.add(LogoutRequested{});
        QTRY_VERIFY(std::holds_alternative<AuthLoggedOut>(bare.state()));
    }

    // Two requests run side by side, or their results reported out of order.
    void requestsRunOneAtATime()
    {
        ScriptedRepository repository;
        Gate gate;
        repository.gate = &gate;
        Recorder r;
        repository.log = &r.log;
        AuthBloc bloc(repository, r.hooks());
        bloc.add(eventNamed(QStringLiteral("login")));
        bloc.add(eventNamed(QStringLiteral("forgot")));
        // Compared without waiting: login has to start inside add() itself, and forgot must still
        // be queued behind it. States are not followed here, so the log holds only repository and
        // hook lines.
        QCOMPARE(r.log, QStringList{"start login"});
        Gate second;
        // Swapped before the release, because forgot picks up its gate when it starts. With the
        // first gate, by then open, it would run on and add "end forgot" to the list compared
        // below.
        repository.gate = &second;
        gate.release();
        // "unlock" and "mesh start" come before "start forgot": the next request waits for the
        // whole handling of the login, not just for its answer.
        QTRY_COMPARE(r.log, (QStringList{"start login", "end login", "unlock", "mesh start",
                                         "start forgot"}));
        second.release();
        QTRY_VERIFY(std::holds_alternative<PasswordResetCodeSent>(bloc.state()));
    }

    // A sign-out waiting behind a slow request, or the request's late answer reported (or
    // requests queued before the sign-out run after it).
    void signOutOvertakesRequests()
    {
        ScriptedRepository repository;
        Gate gate;
        repository.gate = &gate;
        Recorder r;
        repository.log = &r.log;
        AuthBloc bloc(repository, r.hooks());
        r.follow(bloc);
        bloc.add(eventNamed(QStringLiteral("login")));
        bloc.add(eventNamed(QStringLiteral("forgot")));
        bloc.add(LogoutRequested{});
        // The gate is still closed here, so reaching this state proves that the sign-out did not
        // wait for the login.
        QTRY_VERIFY(std::holds_alternative<AuthLoggedOut>(bloc.state()));
        // Clears the way for the forgot request added at the end. The held login is unaffected, as
        // it already waits on the Gate object and needs the release below.
        repository.gate = nullptr;
        gate.release();
        QTRY_VERIFY(r.log.contains(u"end login"_qs));
        // After "end login" there is no unlock, success state or mesh start, so the late answer
        // was dropped. "start forgot" is missing too, because the sign-out discarded the request
        // queued before it.
        QCOMPARE(r.log,
                 (QStringList{"AuthLoading", "start login", "disconnect", "repository logout",
                              "mesh down", "AuthLoggedOut", "end login"}));
        // The holder takes requests again afterwards.
        bloc.add(eventNamed(QStringLiteral("forgot")));
        QTRY_VERIFY(std::holds_alternative<PasswordResetCodeSent>(bloc.state()));
    }

    // The real repository storing a sign-in whose answer came after the sign-out began.
    void lateLoginAnswerStoresNothing()
    {
        StandIn standIn;
        QVERIFY2(standIn.start(), qPrintable(standIn.error()));
        AuthStack s(standIn);
        ObservedRepository observed(s.repository);
        Recorder r;
        AuthBloc bloc(observed, r.hooks());
        r.follow(bloc);
        // Holds the login answer back, leaving time for the sign-out to begin while the request is
        // under way.
        standIn.delay(0, 400, 1, QStringLiteral("/auth/login"));
        bloc.add(LoginSubmitted{QStringLiteral("demo@orvel.test"), QStringLiteral("demo-pass")});
        QTRY_COMPARE(recorded(standIn, 0, QStringLiteral("/auth/login")).size(), size_t(1));
        bloc.add(LogoutRequested{});
        QTRY_VERIFY(std::holds_alternative<AuthLoggedOut>(bloc.state()));
        // The state alone cannot show this: the bloc is signed out before the answer arrives.
        // Waiting for the repository's outcome makes sure the store is examined only after the
        // late answer was handled.
        QTRY_COMPARE(observed.loginOutcome, u"superseded");
        QVERIFY(!s.stored(SecureStorageService::kAccessToken));
        QVERIFY(!s.stored(SecureStorageService::kUserId));
        // The superseded login adds no failure state either, so the user sees only the sign-out.
        QCOMPARE(r.log, (QStringList{"AuthLoading", "disconnect", "mesh down", "AuthLoggedOut"}));
    }
};

// The moc include that follows has to stay after the class, as a Q_OBJECT class declared in a
// source file needs its generated code compiled in with it.
ORVEL_TEST(TstAuthBloc)
#include "tst_auth_bloc.moc"
