#include "features/contacts/presentation/contact_list_model.h"
#include "features/contacts/presentation/contacts_view_model.h"
#include "support/test_registry.h"
#include "unit/local_first/local_first_support.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

ContactItemEntity contactsContact(const QString &userId, const QString &name, ContactStatus status,
                          bool pending = false)
{
    ContactItemEntity c;
    c.userId = userId;
    c.name = name;
    c.status = status;
    c.localPending = pending;
    return c;
}

// "userId:status" in display order, with "@" and the request time when there is one.
QString storedContacts(const ContactsLocalDataSource &local)
{
    QStringList out;
    for (const auto &c : local.getAll()) {
        QString item = c.userId + u':' + contactStatusWireName(c.status);
        if (c.requestSentAt)
            item += u'@' + c.requestSentAt->toIsoString();
        if (c.requestId)
            item += u'#' + *c.requestId;
        out << item;
    }
    return out.join(u',');
}

Json direct(const char *id, const char *other, const char *type = "DIRECT")
{
    return Json{{"id", id},
                {"participantIds", Json::array({"u1", other})},
                {"type", type},
                {"otherUserId", other},
                {"otherUserName", std::string("N-") + other}};
}

} // namespace

class TstContacts : public QObject
{
    Q_OBJECT
    StandIn m_standIn;
    enum Addition {
        AcceptHere,
        SendHere,
        ProfileAdds,
        AddedElsewhere,
        AcceptancePushed,
        ListedAfter,
        ListedBefore,
        NoAddition,
    };

    void answer(const char *path, const Json &body, int status = 200)
    {
        control(m_standIn, 0, QStringLiteral("/messenger/answer"),
                Json{{"method", "GET"}, {"path", path}, {"status", status}, {"body", body}});
    }

private slots:
    void initTestCase() { QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error())); }
    void init() { m_standIn.reset(0); }

    // One entry per user with the precedence incoming > direct conversation > sent request;
    // closed requests and groups add nothing; an entry with a queued answer is never touched
    // and a request answered offline does not come back; a failing read changes nothing.
    void refresh_data()
    {
        QTest::addColumn<QString>("requests");
        QTest::addColumn<QString>("conversations");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<int>("failingStatus"); // of the sent list; 0 none
        QTest::addColumn<QString>("expected");
        const auto row = [](const char *name, const Json &requests, const Json &conversations,
                            const Json &sent, int failing, const char *expected) {
            QTest::newRow(name) << dumpJson(requests) << dumpJson(conversations) << dumpJson(sent)
                                << failing << QString::fromLatin1(expected);
        };
        const Json none = Json::array();
        const Json fromU2{{"id", "r1"}, {"senderId", "u2"}, {"senderName", "Bea"}, {"status", "PENDING"}};
        row("incoming wins over conversation", Json::array({fromU2}), Json::array({direct("c1", "u2")}), none, 0,
            "u2:incoming#r1,keep:accepted,wait:pending");
        row("conversation wins over sent", none, Json::array({direct("c1", "u3")}),
            {{{"id", "s1"}, {"receiverId", "u3"}, {"status", "PENDING"}}}, 0,
            "keep:accepted,u3:accepted,wait:pending");
        row("closed sent ignored, no status open", none, none,
            {{{"id", "s1"}, {"receiverId", "u4"}, {"status", "ACCEPTED"}},
             {{"id", "s2"}, {"receiverId", "u5"}, {"updatedAt", nullptr}}},
            0, "keep:accepted,u5:pending#s2,wait:pending");
        row("bad updatedAt falls back to createdAt", none, none,
            {{{"id", "s1"}, {"receiverId", "u6"}, {"updatedAt", "soon"},
              {"createdAt", "2026-01-01T08:00:00Z"}}},
            0, "keep:accepted,u6:pending@2026-01-01T08:00:00.000Z#s1,wait:pending");
        row("group adds nothing", none, Json::array({direct("g1", "u7", "group")}), none, 0,
            "keep:accepted,wait:pending");
        row("later request of one sender wins", {fromU2, {{"id", "r2"}, {"senderId", "u2"}}}, none,
            none, 0, "u2:incoming#r2,keep:accepted,wait:pending");
        row("pending entry kept whatever the service says",
            {{{"id", "r9"}, {"senderId", "keep"}, {"senderName", "Other"}}}, none, none, 0,
            "keep:accepted,wait:pending");
        row("answered offline stays out", {{{"id", "answered"}, {"senderId", "u8"}}}, none, none, 0,
            "keep:accepted,wait:pending");
        row("a failing read changes nothing", Json::array({fromU2}), none, none, 503,
            "gone:accepted,keep:accepted,wait:pending");
    }
    void refresh()
    {
        QFETCH(QString, requests);
        QFETCH(QString, conversations);
        QFETCH(QString, sent);
        QFETCH(int, failingStatus);
        QFETCH(QString, expected);
        LocalFirstStack s(candidate(m_standIn, 0));
        // "keep" was accepted offline; "wait" asked offline; "gone" is no longer listed.
        s.contactsLocal.upsert(contactsContact(QStringLiteral("keep"), QStringLiteral("Kept"),
                                       ContactStatus::accepted, true));
        s.contactsLocal.upsert(contactsContact(QStringLiteral("wait"), QStringLiteral("Waiting"),
                                       ContactStatus::pending, true));
        s.contactsLocal.upsert(contactsContact(QStringLiteral("gone"), QStringLiteral("Gone"),
                                       ContactStatus::accepted));
        // A request from u8 declined offline: its entry went, its answer waits in the queue.
        s.queue.enqueue(queuedOp(QStringLiteral("contacts"), OutboxOpKind::update,
                                 QStringLiteral("answered"), OutboxOpStatus::pending,
                                 Json{{"action", "reject"}}));
        answer("/messenger/contacts/requests", *parseJson(requests));
        answer("/messenger/conversations", *parseJson(conversations));
        answer("/messenger/contacts/requests/sent",
               failingStatus ? Json{{"error", "down"}} : *parseJson(sent),
               failingStatus ? failingStatus : 200);
        QVERIFY(finish(s.contacts.refresh()));
        QCOMPARE(storedContacts(s.contactsLocal), expected);
        // The three reads went out together, before any answer was needed.
        QCOMPARE(int(recorded(m_standIn, 0, QStringLiteral("/messenger/contacts/requests")).size()), 1);
        QCOMPARE(int(recorded(m_standIn, 0, QStringLiteral("/messenger/conversations")).size()), 1);
    }

    // The reads start together: with the first one held open, the other two are still sent.
    void readsRunTogether()
    {
        StackTimes times = LocalFirstStack::fastTimes();
        times.receiveMs = 500;
        LocalFirstStack s(candidate(m_standIn, 0), times);
        control(m_standIn, 0, QStringLiteral("/messenger/answer"),
                Json{{"method", "GET"}, {"path", "/messenger/contacts/requests"}, {"hang", true}});
        bool done = false;
        const auto run = [](IContactsRepository &repository, bool &finished) -> QCoro::Task<> {
            co_await repository.refresh();
            finished = true;
        };
        run(s.contacts, done);
        QVERIFY(QTest::qWaitFor([&] {
            return recorded(m_standIn, 0, QStringLiteral("/messenger/contacts/requests/sent")).size() == 1
                   && recorded(m_standIn, 0, QStringLiteral("/messenger/conversations")).size() == 1;
        }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return done; }, 10000));
    }

    // The screen: offline the stored list shows and the loading flag clears; online the
    // refreshed list follows in the same model, without a reset.
    void screenState()
    {
        {
            LocalFirstStack offline(refusingAddress());
            offline.contactsLocal.upsert(contactsContact(QStringLiteral("a"), QStringLiteral("Ann"),
                                                 ContactStatus::accepted));
            ContactsViewModel vm(offline.contacts);
            QAbstractItemModelTester tester(vm.contacts(), QAbstractItemModelTester::FailureReportingMode::QtTest);
            QVERIFY(vm.loading());
            QSignalSpy loading(&vm, &ContactsViewModel::loadingChanged);
            QVERIFY(loading.wait(5000));
            QVERIFY(!vm.loading());
            QCOMPARE(vm.contacts()->rowCount(), 1);
            QCOMPARE(vm.contacts()->index(0).data(ContactListModel::NameRole).toString(), QStringLiteral("Ann"));
            QVERIFY(QTest::qWaitFor([&] { return !vm.refreshing(); }, 10000));
        }
        LocalFirstStack s(candidate(m_standIn, 0));
        s.contactsLocal.upsert(contactsContact(QStringLiteral("old"), QStringLiteral("Old"), ContactStatus::accepted));
        answer("/messenger/contacts/requests",
               Json::array({{{"id", "r1"}, {"senderId", "u2"}, {"senderName", "Bea"}}}));
        answer("/messenger/conversations", Json::array({direct("c1", "u3")}));
        answer("/messenger/contacts/requests/sent", Json::array());
        ContactsViewModel vm(s.contacts);
        QAbstractItemModelTester tester(vm.contacts(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(vm.contacts(), &QAbstractItemModel::modelReset);
        QVERIFY(QTest::qWaitFor([&] { return vm.contacts()->rowCount() == 2; }, 5000));
        QVERIFY(!vm.loading());
        QCOMPARE(vm.contacts()->index(0).data(ContactListModel::StatusRole).toString(), QStringLiteral("incoming"));
        QCOMPARE(vm.contacts()->index(1).data(ContactListModel::UserIdRole).toString(), QStringLiteral("u3"));
        QCOMPARE(resets.size(), 1);
        // The reload waits for its refresh.
        answer("/messenger/contacts/requests", Json::array());
        answer("/messenger/conversations", Json::array({direct("c1", "u3")}));
        answer("/messenger/contacts/requests/sent", Json::array());
        QVERIFY(finish(vm.reloadTask()));
        QVERIFY(QTest::qWaitFor([&] { return vm.contacts()->rowCount() == 1; }, 5000));
        QCOMPARE(resets.size(), 1);
        QVERIFY(!vm.refreshing());
    }

    // A rename and a removal the service took: the list kept the old name and the removed
    // contact, since it is built from the direct conversations, which stay. Both show at once,
    // and a refresh keeps them (the alias from the service, the removal from this device).
    void followsRenameAndRemoval()
    {
        LocalFirstStack s(candidate(m_standIn, 0));
        const auto serviceLists = [&] {
            answer("/messenger/contacts/requests", Json::array());
            answer("/messenger/conversations",
                   Json::array({direct("c1", "u2"), direct("c2", "u3")}));
            answer("/messenger/contacts/requests/sent", Json::array());
        };
        const auto shown = [&](ContactsViewModel &vm) {
            QStringList out;
            for (int row = 0; row < vm.contacts()->rowCount(); ++row) {
                const QModelIndex at = vm.contacts()->index(row);
                out << at.data(ContactListModel::UserIdRole).toString() + u'='
                           + at.data(ContactListModel::NameRole).toString();
            }
            return out.join(u',');
        };
        serviceLists();
        ContactsViewModel vm(s.contacts);
        QAbstractItemModelTester tester(vm.contacts(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QTRY_COMPARE(shown(vm), u"u2=N-u2,u3=N-u3");

        QVERIFY(finish(s.api.dio->put(QStringLiteral("/messenger/contacts/aliases/u2"),
                                      Json{{"customName", "Bob"}})).value);
        s.contacts.contactRenamed(QStringLiteral("u2"), QStringLiteral("Bob"));
        QTRY_COMPARE(shown(vm), u"u2=Bob,u3=N-u3");
        s.contacts.contactRemoved(QStringLiteral("u3"));
        QTRY_COMPARE(shown(vm), u"u2=Bob");

        serviceLists();
        QVERIFY(finish(vm.reloadTask()));
        QCOMPARE(shown(vm), u"u2=Bob");
    }

    // One rule for the removal mark: both ways a contact is removed (the profile, the
    // assistant) keep the direct conversation, which stays, from bringing it back; every way
    // one is added brings it back: accepting or sending a request here (contacts screen, user
    // search, the profile, the conversation list, the assistant), an acceptance pushed by the
    // service, and the lists showing a request made after the removal (another device). A
    // request older than the removal, or nothing, leaves the contact out.
    void removalMark_data()
    {
        QTest::addColumn<bool>("byAssistant");
        QTest::addColumn<int>("addition");
        QTest::addColumn<bool>("back");
        QTest::newRow("profile removes, contacts screen accepts their request")
            << false << int(AcceptHere) << true;
        QTest::newRow("assistant removes, a request is sent (contacts screen, user search)")
            << true << int(SendHere) << true;
        QTest::newRow("profile removes, profile adds") << false << int(ProfileAdds) << true;
        QTest::newRow("assistant removes, conversation list or assistant adds")
            << true << int(AddedElsewhere) << true;
        QTest::newRow("profile removes, the service pushes an acceptance")
            << false << int(AcceptancePushed) << true;
        QTest::newRow("assistant removes, lists show a later accepted request")
            << true << int(ListedAfter) << true;
        QTest::newRow("profile removes, lists show only an older request")
            << false << int(ListedBefore) << false;
        QTest::newRow("assistant removes, nothing adds") << true << int(NoAddition) << false;
    }
    void removalMark()
    {
        QFETCH(bool, byAssistant);
        QFETCH(int, addition);
        QFETCH(bool, back);
        LocalFirstStack s(candidate(m_standIn, 0));
        const QString who = QStringLiteral("u2");
        const auto refreshWith = [&](const Json &sent) {
            answer("/messenger/contacts/requests", Json::array());
            answer("/messenger/conversations", Json::array({direct("c1", "u2")}));
            answer("/messenger/contacts/requests/sent", sent);
            return finish(s.contacts.refresh());
        };
        QVERIFY(refreshWith(Json::array()));
        QVERIFY(s.contactsLocal.getById(who));

        QVERIFY(finish(s.api.dio->del(QStringLiteral("/messenger/contacts/u2"))));
        if (byAssistant)
            s.messenger.announceContactRemoved(who);
        else
            s.contacts.contactRemoved(who);
        QVERIFY(!s.contactsLocal.getById(who));
        QVERIFY(refreshWith(Json::array()));
        QVERIFY(!s.contactsLocal.getById(who));

        const auto sentRequest = [&](const IsoDateTime &at) {
            return Json::array({Json{{"id", "s9"}, {"receiverId", "u2"}, {"status", "ACCEPTED"},
                                     {"updatedAt", toStd(at.toIsoString())}}});
        };
        Json sent = Json::array();
        switch (Addition(addition)) {
        case AcceptHere:
            QVERIFY(finish(s.contacts.acceptContactRequest(QStringLiteral("r1"), who)));
            break;
        case SendHere:
            QVERIFY(finish(s.contacts.sendContactRequest(who)).value);
            break;
        case ProfileAdds:
            s.contacts.contactAdded(who);
            break;
        case AddedElsewhere:
            s.messenger.announceContactAdded(who);
            break;
        case AcceptancePushed:
            emit s.messenger.contactAcceptedStream(Json{{"requestId", "s9"}, {"userId", "u2"}});
            break;
        case ListedAfter:
            sent = sentRequest(s.daysFromNow(1));
            break;
        case ListedBefore:
            sent = sentRequest(s.daysFromNow(-1));
            break;
        case NoAddition:
            break;
        }
        QVERIFY(refreshWith(sent));
        QCOMPARE(s.contactsLocal.getById(who).has_value(), back);
        QCOMPARE(s.boxes.box(ContactsRepositoryImpl::kRemovedBoxName).contains(who), !back);
    }

    // A refresh whose lists were read before a change made here leaves that person as the
    // change left them: a rename is not undone by the old name, a removal not by the old
    // conversation; the others still follow the lists.
    void refreshOlderThanALocalChange()
    {
        LocalFirstStack s(candidate(m_standIn, 0));
        answer("/messenger/contacts/requests", Json::array());
        answer("/messenger/conversations",
               Json::array({direct("c1", "u2"), direct("c2", "u3"), direct("c3", "u4")}));
        answer("/messenger/contacts/requests/sent", Json::array());
        QVERIFY(finish(s.contacts.refresh()));
        QCOMPARE(storedContacts(s.contactsLocal), u"u2:accepted,u3:accepted,u4:accepted");

        answer("/messenger/contacts/requests", Json::array());
        answer("/messenger/conversations",
               Json::array({direct("c1", "u2"), direct("c2", "u3"), direct("c3", "u4")}));
        answer("/messenger/contacts/requests/sent", Json::array());
        bool done = false;
        const auto run = [](IContactsRepository &repository, bool &finished) -> QCoro::Task<> {
            co_await repository.refresh();
            finished = true;
        };
        // Its reads are out; their answers can only come on a later turn of the event loop.
        run(s.contacts, done);
        s.contacts.contactRenamed(QStringLiteral("u2"), QStringLiteral("Bob"));
        s.contacts.contactRemoved(QStringLiteral("u3"));
        QVERIFY(QTest::qWaitFor([&] { return done; }, 10000));
        QCOMPARE(s.contactsLocal.getById(QStringLiteral("u2"))->name, u"Bob");
        QVERIFY(!s.contactsLocal.getById(QStringLiteral("u3")));
        QCOMPARE(s.contactsLocal.getById(QStringLiteral("u4"))->name, u"N-u4");
    }

    // After the first fill the model follows a list by rows moved, inserted, removed and
    // changed, never by a reset, and ends equal to the list.
    void listModelFollowsByRows()
    {
        ContactListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        const auto list = [](const QString &spec) {
            QList<ContactItemEntity> out;
            for (const QString &id : spec.split(u',', Qt::SkipEmptyParts))
                out << contactsContact(id.left(1), id, ContactStatus::accepted);
            return out;
        };
        const QStringList steps{"a,b,c", "c,a,b", "c,b", "d,c,b,e", "d,c2,b,e", "", "x,y"};
        for (const QString &step : steps) {
            model.setContacts(list(step));
            QCOMPARE(model.contacts(), list(step));
            QStringList names;
            for (int row = 0; row < model.rowCount(); ++row)
                names << model.index(row).data(ContactListModel::NameRole).toString();
            QCOMPARE(names.join(u','), step);
        }
        QCOMPARE(resets.size(), 1);
        QCOMPARE(changes.size(), 1); // c → c2
    }
};

ORVEL_TEST(TstContacts)
#include "tst_contacts.moc"
