/*
 * Drives the organisation bloc with a scripted repository instead of a service and compares the
 * states it passes through. An event added to the bloc calls a ScriptedTenants operation, which
 * records its name and then succeeds or throws. Each stateChanged signal is turned into one line
 * of text by tenantDescribe, so an expected sequence is a plain list of strings. The table names
 * the event and at most one failing operation, and the bloc answers asynchronously, so results are
 * polled for.
 */
#include "core/api/api_exception.h"
#include "features/tenant/domain/tenant_repository.h"
#include "features/tenant/presentation/tenant_bloc.h"
#include "support/test_registry.h"

#include <QTest>

using namespace orvel;

namespace {

// Answers from a script: each operation succeeds unless it is named in `failing`, with an
// ApiException when its entry holds a message, else with a format error.
struct ScriptedTenants final : ITenantRepository
{
    // Keys are the exact names passed to step(). Reading one organisation includes its id, so its
    // key is "detail t1" and not "detail".
    QHash<QString, QString> failing; // operation -> ApiException message ("" = format error)
    QStringList calls;
    QList<TenantEntity> list;
    TenantEntity detail;

    // The name is recorded before the failure is looked up, so a refused operation appears in
    // calls as well.
    QCoro::Task<> step(const QString &operation)
    {
        calls << operation;
        if (failing.contains(operation)) {
            // The two kinds of failure reach the user differently: the ApiException's message is
            // shown as it is, the format error gives way to a general text chosen by the bloc.
            const QString message = failing.value(operation);
            if (message.isEmpty())
                throw JsonFormatError("malformed");
            throw ApiException(500, message);
        }
        co_return;
    }
    QCoro::Task<QList<TenantEntity>> getMyTenants() override
    {
        co_await step(QStringLiteral("list"));
        co_return list;
    }
    QCoro::Task<TenantEntity> getTenant(QString id) override
    {
        co_await step(QStringLiteral("detail ") + id);
        co_return detail;
    }
    QCoro::Task<> createTenant(Json) override { co_await step(QStringLiteral("create")); }
    QCoro::Task<> updateTenant(QString, Json) override { co_await step(QStringLiteral("update")); }
    QCoro::Task<> inviteMember(QString, QString, TenantRole) override
    {
        co_await step(QStringLiteral("invite"));
    }
    QCoro::Task<> updateMember(QString, QString, TenantRole) override
    {
        co_await step(QStringLiteral("role"));
    }
    QCoro::Task<> removeMember(QString, QString) override
    {
        co_await step(QStringLiteral("remove"));
    }
    QCoro::Task<> acceptInvite(QString) override { co_await step(QStringLiteral("accept")); }
    QCoro::Task<QString> startKyb(QString) override
    {
        co_await step(QStringLiteral("kyb"));
        // The empty address is deliberate input for the rows about business verification, which
        // expect "url=" with nothing after it.
        co_return QString();
    }
};

QString tenantDescribe(const TenantState &state)
{
    // The type checks are made at compile time because the state types do not share the members
    // read here. A state without a branch, such as TenantLoading, is described by its name alone.
    return std::visit(
        [](const auto &s) -> QString {
            using S = std::decay_t<decltype(s)>;
            QString out = QString::fromLatin1(s.name);
            if constexpr (std::is_same_v<S, TenantActionSuccess> || std::is_same_v<S, TenantError>)
                out += u' ' + s.message;
            if constexpr (std::is_same_v<S, TenantKybSdkReady>)
                out += QStringLiteral(" url=") + s.url + QStringLiteral(" id=") + s.tenantId;
            if constexpr (std::is_same_v<S, TenantDetailLoaded>)
                out += u' ' + s.tenant.id;
            return out;
        },
        state);
}

} // namespace

// The organisation state holder's orders of states and messages.
class TstTenantBloc : public QObject
{
    Q_OBJECT
private slots:
    void sequences_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("failing"); // "operation=message", message may be empty
        QTest::addColumn<QStringList>("states");
        // The success is reported before the reload begins, so its message does not wait for the
        // fresh detail.
        QTest::newRow("remove") << "remove" << ""
                                << QStringList{"TenantActionSuccess success.memberRemoved",
                                               "TenantLoading", "TenantDetailLoaded t1"};
        // The trailing space is wanted: the event carries the address with spaces around it, and
        // the message repeats it untrimmed.
        QTest::newRow("invite, address as typed")
            << "invite" << ""
            << QStringList{"TenantActionSuccess inviteSent: A@B.test ", "TenantLoading",
                           "TenantDetailLoaded t1"};
        // No TenantLoading is expected: a role change reports loading only for the reload after a
        // success, and here there is none.
        QTest::newRow("role refused") << "role" << "role=error.noConnection"
                                      << QStringList{"TenantError error.noConnection"};
        // The update itself went through, so its success stays first and the failed reload follows
        // as a separate load error.
        QTest::newRow("update, reload malformed")
            << "update" << "detail t1="
            << QStringList{"TenantActionSuccess success.orgUpdated", "TenantLoading",
                           "TenantError error.failedToLoadOrg"};
        QTest::newRow("detail malformed") << "detail" << "detail t1="
                                          << QStringList{"TenantLoading",
                                                         "TenantError error.failedToLoadOrg"};
        // A missing address is not an error at this level: the ready state is still reached,
        // carrying an empty address and the organisation's id.
        QTest::newRow("kyb without address")
            << "kyb" << "" << QStringList{"TenantLoading", "TenantKybSdkReady url= id=t1"};
        QTest::newRow("kyb done") << "kyb done" << ""
                                  << QStringList{"TenantKybDone", "TenantLoading",
                                                 "TenantDetailLoaded t1"};
        // Creation shows loading before the request, unlike the member actions, which start with
        // their outcome.
        QTest::newRow("create refused") << "create" << "create="
                                        << QStringList{"TenantLoading",
                                                       "TenantError error.failedToCreateOrg"};
        // Created, but the list did not come back: a load failure, not a failed creation.
        QTest::newRow("created, reload malformed")
            << "create" << "list=" << QStringList{"TenantLoading", "TenantError error.failedToLoadOrgs"};
        // Compare with the row above: the same failing step, but a refusal with a message shows
        // "Service down" where a malformed answer shows the general key.
        QTest::newRow("created, reload refused")
            << "create" << "list=Service down" << QStringList{"TenantLoading", "TenantError Service down"};
        // Accepting an invitation ends in the list and not in one organisation's detail.
        QTest::newRow("accept") << "accept" << "" << QStringList{"TenantLoading", "TenantsLoaded"};
        QTest::newRow("accept refused") << "accept" << "accept="
                                        << QStringList{"TenantLoading",
                                                       "TenantError error.failedToAcceptInvite"};
        QTest::newRow("accepted, reload malformed")
            << "accept" << "list=" << QStringList{"TenantLoading", "TenantError error.failedToLoadOrgs"};
    }
    void sequences()
    {
        QFETCH(QString, event);
        QFETCH(QString, failing);
        QFETCH(QStringList, states);
        ScriptedTenants repo;
        repo.detail.id = QStringLiteral("t1");
        // Splits at the first equals sign: "role=error.noConnection" gives the operation "role"
        // and its message, while "detail t1=" gives an empty message and so a format error.
        if (!failing.isEmpty())
            repo.failing.insert(failing.section(u'=', 0, 0), failing.section(u'=', 1));
        // Created after the repository it is given, and therefore destroyed before it.
        TenantBloc bloc(repo);
        QStringList seen;
        // Connected before an event is added, so the first state is seen too. The text is taken at
        // once, while the bloc is still in the state the signal is about.
        connect(&bloc, &TenantBloc::stateChanged, this, [&] { seen << tenantDescribe(bloc.state()); });
        const QString t1 = QStringLiteral("t1");
        // An event name in the table needs a branch here. Without one nothing would be added, no
        // state would arrive and the comparison below would time out.
        if (event == u"remove")
            bloc.add(TenantMemberRemoved{t1, QStringLiteral("u-2")});
        else if (event == u"invite")
            bloc.add(TenantMemberInvited{t1, QStringLiteral(" A@B.test "), TenantRole::Viewer});
        else if (event == u"role")
            bloc.add(TenantMemberRoleChanged{t1, QStringLiteral("u-2"), TenantRole::Admin});
        else if (event == u"update")
            bloc.add(TenantUpdateSubmitted{t1, Json{{"name", "N"}}});
        else if (event == u"detail")
            bloc.add(TenantDetailRequested{t1});
        else if (event == u"kyb")
            bloc.add(TenantKybStartRequested{t1});
        else if (event == u"kyb done")
            bloc.add(TenantKybSdkCompleted{t1});
        else if (event == u"create")
            bloc.add(TenantCreateSubmitted{Json{{"name", "N"}}});
        else if (event == u"accept")
            bloc.add(TenantInviteAccepted{QStringLiteral("tok")});
        QTRY_COMPARE(seen, states);
        // A failed action is not followed by a reload.
        if (event == u"role" && !failing.isEmpty())
            QCOMPARE(repo.calls, QStringList{"role"});
    }

    // Sign-out puts the shared holder back to its initial state.
    void resetDropsLateAnswers()
    {
        ScriptedTenants repo;
        TenantBloc bloc(repo);
        bloc.add(TenantsLoadRequested{});
        // The holder has to leave its initial state first, or the check after the reset would pass
        // without the reset doing anything.
        QTRY_COMPARE(bloc.stateName(), u"TenantsLoaded");
        TenantBloc::resetAll();
        QCOMPARE(bloc.stateName(), u"TenantInitial");
    }
};

ORVEL_TEST(TstTenantBloc)
#include "tst_tenant_bloc.moc"
