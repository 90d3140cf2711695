// The messenger's QML face: the store's notifications and events, and a list view over the
// message model keeping its delegates through changes.
#include "features/messenger/presentation/messenger_list_models.h"
#include "features/messenger/presentation/messenger_store.h"
#include "support/quick_find.h"
#include "support/test_registry.h"
#include "unit/messenger/bloc_test_support.h"

#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include "support/qml_plugin_import.h"

// kList is compiled at run time from a byte array, so no C++ here refers to the QML module it
// imports. Naming the module's plugin class is what brings it in for that import to resolve.
ORVEL_IMPORT_QML_PLUGIN(OrvelId_MessengerPlugin)

using namespace orvel;
using namespace orvel::test;

namespace {

// A bottom-to-top list of plain delegates over one conversation, and the store's socket
// error as QML reads it.
const QByteArray kList = R"(
import QtQuick
import OrvelId.Messenger

ListView {
    id: list
    required property MessageListModel messages
    readonly property string shownError: MessengerStore.socketError
    function clearError() { MessengerStore.clearSocketError() }
    width: 320
    height: 900
    verticalLayoutDirection: ListView.BottomToTop
    model: list.messages
    delegate: Text {
        id: row
        required property string messageId
        required property string content
        property string mark: ""
        objectName: "row_" + row.messageId
        width: 320
        height: 8
        text: row.content
    }
}
)";

// Every notification of the store since the last take: property names, and keyed signals as
// "<reader>:<key>".
class StoreRecorder
{
public:
    // The spies count from construction on, so a recorder is made after the set-up events, or the
    // first take() would report those too.
    explicit StoreRecorder(MessengerStore &store)
    {
        const QMetaObject *meta = store.metaObject();
        // Starting at propertyOffset() skips inherited properties such as objectName. A property
        // added to the store is picked up here with no change, as long as it has a notify signal
        // to spy on. Two properties sharing one signal would both be listed for a single emission.
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            m_properties.push_back(
                {QString::fromLatin1(property.name()),
                 std::make_unique<QSignalSpy>(&store, property.notifySignal())});
        }
        // Keyed signals are not tied to a property, so they are listed by hand. The name given
        // here is the prefix that expected lists use, and the signal's first argument must be the
        // key, since take() prints it after the colon.
        const auto keyed = [&](const QString &name, auto signal) {
            m_keyed.push_back({name, std::make_unique<QSignalSpy>(&store, signal)});
        };
        keyed(QStringLiteral("typingText"), &MessengerStore::typingTextChanged);
        keyed(QStringLiteral("groupMembers"), &MessengerStore::groupMembersChanged);
        keyed(QStringLiteral("pendingAnalystText"), &MessengerStore::pendingAnalystTextChanged);
        keyed(QStringLiteral("analystSeam"), &MessengerStore::analystSeamChanged);
    }

    // Adds one entry per emission, so a signal sent twice for one change shows up twice and fails
    // a comparison with a single name. Clearing the spies makes the next call start from zero.
    QStringList take()
    {
        QStringList out;
        for (auto &[name, spy] : m_properties) {
            for (qsizetype i = 0; i < spy->size(); ++i)
                out << name;
            spy->clear();
        }
        for (auto &[name, spy] : m_keyed) {
            // as_const keeps the range loop from detaching the spy's list, which a non-const loop
            // over a shared Qt container may do.
            for (const QList<QVariant> &args : std::as_const(*spy))
                out << name + u':' + args.at(0).toString();
            spy->clear();
        }
        // Sorting makes the result independent of the order of emission; an expected list with
        // several names has to be written in sorted order.
        out.sort();
        return out;
    }

private:
    // A QSignalSpy cannot be copied or moved, so each one sits behind a pointer and the vector can
    // still grow.
    std::vector<std::pair<QString, std::unique_ptr<QSignalSpy>>> m_properties;
    std::vector<std::pair<QString, std::unique_ptr<QSignalSpy>>> m_keyed;
};

// A connected holder with conversation c1 listed and opened (m1..m5, more pages to load).
void openC1(BlocFixture &f)
{
    f.connectAs();
    // Each conversation request recorded while connecting gets the same answer, so this set-up
    // does not depend on how many were made.
    for (const auto &call : f.repo.conversationCalls)
        call->answer({conv(QStringLiteral("c1"), 1)});
    f.settle();
    // Opening must have placed its page request by the time add() returns: pageCalls.last() is
    // read below without settling first.
    f.add(OpenConversation{QStringLiteral("c1")});
    QList<MessageEntity> newestFirst;
    for (int i = 5; i >= 1; --i)
        newestFirst << msg(QStringLiteral("m%1").arg(i), "c1", "u2", QStringLiteral("t%1").arg(i),
                           100 + i);
    // The messages go in as m5 down to m1 with times 105 down to 101. The cursor k1 is what leaves
    // a further page to ask for; the older page in the delegate test is built without one.
    f.repo.pageCalls.last()->answer(page(newestFirst, QStringLiteral("k1")));
    f.settle();
}

// Shows kList in a real window over a given model. The model is held by pointer from QML, so it
// has to outlive this object.
struct ListOverStore
{
    QQuickView view;
    // Stays null when the QML fails to compile or create; a test has to check it before using
    // row() or the list's properties.
    QQuickItem *root = nullptr;

    // The store's instance provider must be set before this runs, because the shownError binding
    // reads MessengerStore while the list is being created.
    explicit ListOverStore(MessageListModel &model)
    {
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(view.engine());
        component.setData(kList, QUrl(QStringLiteral("qrc:/store_test.qml")));
        // messages is a required property, so it has to be supplied at creation; setting it
        // afterwards would be too late and creation would fail.
        const QVariantMap props{{QStringLiteral("messages"), QVariant::fromValue(&model)}};
        if (!component.isReady())
            qWarning().noquote() << component.errorString();
        root = qobject_cast<QQuickItem *>(component.createWithInitialProperties(props));
        if (root)
            view.setContent(component.url(), &component, root);
        // At 900 high with rows of 8, the 56 rows the test ends up with take 448, so they fit on
        // screen together and no delegate is dropped for scrolling out of view.
        view.resize(320, 900);
        view.show();
    }

    // Finds a delegate by the objectName it builds from its message id. The result is null until
    // the list has laid that row out, so wait for a new row with QTRY_VERIFY.
    QQuickItem *row(const QString &messageId) const
    {
        return qobject_cast<QQuickItem *>(findIn(root, QStringLiteral("row_") + messageId));
    }
};

} // namespace

// Each test builds its own BlocFixture, opens c1, then feeds events in and answers the fake
// repository's calls by hand, so nothing carries over from one test to the next.
class TstMessengerStore : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Qt Quick picks its backend when the first window is set up, so this has to come before
        // any QQuickView. The software backend needs no GPU.
        qputenv("QT_QUICK_BACKEND", "software");
    }
    // The provider captures a test's local fixture by reference. Resetting it here, rather than at
    // the end of the test, also covers a test that returned early on a failed check.
    void cleanup() { MessengerStore::setInstanceProvider({}); }

    // A delegate stays the same object, with what was set on it, when a newer message comes
    // in below it and an older page goes in above it; the socket error reaches QML and the
    // store's clear command clears it.
    void delegatesSurviveAndErrorsClear()
    {
        BlocFixture f;
        openC1(f);
        MessengerStore::setInstanceProvider([&f] { return &MessengerStore::of(*f.bloc); });
        MessageListModel model(*f.bloc, QStringLiteral("c1"));
        // Locals are destroyed in reverse order: the list goes first, then the model it shows,
        // then the fixture both rest on. Keep the declarations in this order.
        ListOverStore list(model);
        QVERIFY(list.root);
        QVERIFY(QTest::qWaitForWindowExposed(&list.view));

        // Delegates are made when the list lays out, on a frame of its own.
        QTRY_VERIFY(list.row(QStringLiteral("m3")));
        QQuickItem *m3 = list.row(QStringLiteral("m3"));
        m3->setProperty("mark", QStringLiteral("kept"));
        // An address alone proves little, as a new delegate could be given the memory of a deleted
        // one. The QPointer turns null if this very item is destroyed, and it is checked before m3
        // is read again.
        QPointer<QQuickItem> watched(m3);

        // Newest first: the new message takes row 0, below m3 on the screen.
        f.add(MessageReceived{msg(QStringLiteral("m6"), "c1", "u2", QStringLiteral("t6"), 106)});
        QCOMPARE(model.rowForId(QStringLiteral("m6")), 0);
        QTRY_VERIFY(list.row(QStringLiteral("m6")));
        QCOMPARE(list.row(QStringLiteral("m3")), m3);

        // An older page of 50 lands above every row.
        f.add(LoadMoreMessages{QStringLiteral("c1")});
        // Times run from 50 down to 1, all below m1's 101, so the whole page is older than what is
        // loaded.
        QList<MessageEntity> older;
        for (int i = 50; i >= 1; --i)
            older << msg(QStringLiteral("o%1").arg(i), "c1", "u2", QStringLiteral("old"), i);
        f.repo.pageCalls.last()->answer(page(older));
        f.settle();
        // 5 opened, 1 received and 50 older make 56. m6 to m1 hold rows 0 to 5, so the newest of
        // the older page, o50, is at row 6.
        QCOMPARE(model.count(), 56);
        QCOMPARE(model.rowForId(QStringLiteral("o50")), 6);
        QVERIFY(watched);
        QCOMPARE(list.row(QStringLiteral("m3")), m3);
        QCOMPARE(m3->property("mark").toString(), QStringLiteral("kept"));
        QCOMPARE(m3->property("content").toString(), QStringLiteral("t3"));

        // The socket's error, then the store's clear command from QML.
        QCOMPARE(list.root->property("shownError").toString(), QString());
        // There is no settle() before the next check: the change has to reach the QML binding
        // within add() itself.
        f.add(SocketErrorReceived{QStringLiteral("rate limited")});
        QCOMPARE(list.root->property("shownError").toString(), QStringLiteral("rate limited"));
        QMetaObject::invokeMethod(list.root, "clearError");
        f.settle();
        QVERIFY(!f.state().socketError);
        QCOMPARE(list.root->property("shownError").toString(), QString());
        QCOMPARE(list.row(QStringLiteral("m3")), m3);
    }

    // Each publish notifies exactly the properties and keys whose values changed; a publish
    // that changes none of them notifies nothing.
    void notifiesOnlyWhatChanged()
    {
        BlocFixture f;
        openC1(f);
        MessengerStore &store = MessengerStore::of(*f.bloc);
        // Asking twice for the same bloc must give the same store, otherwise the recorder could be
        // listening to a different object from the one QML uses.
        QCOMPARE(&MessengerStore::of(*f.bloc), &store);
        StoreRecorder recorder(store);
        const QString c1 = QStringLiteral("c1");
        // The key is the sole difference between two invitations made here, so a notification for
        // the second could come from nothing else.
        const auto invite = [](const char *key) {
            return CallInviteReceived{obj({{"conversationId", "c1"},
                                           {"roomName", "room-1"},
                                           {"fromUserId", "u2"},
                                           {"fromUserName", "Ann"},
                                           {"e2eeKey", key}})};
        };
        // The steps build on each other's state, so their order matters: the second "boom" is
        // silent because the first already set that error, and ClearSocketError notifies because
        // there is one to clear. An added step has to fit the state left before it.
        const QList<std::pair<MessengerEvent, QStringList>> steps{
            {ReactionUpdated{QStringLiteral("m2"), c1, {obj({{"emoji", "👍"}, {"userId", "u2"}})}},
             {}},
            {SetConversationArchived{c1, true}, {}},
            {MessageUpdated{QStringLiteral("m1"), true, true}, {}},
            {SocketErrorReceived{QStringLiteral("boom")}, {"socketError"}},
            {SocketErrorReceived{QStringLiteral("boom")}, {}},
            {ClearSocketError{}, {"socketError"}},
            {GroupCallStarted{c1, QStringLiteral("g-room")}, {"activeGroupCalls"}},
            {GroupCallStarted{c1, QStringLiteral("g-room")}, {}},
            {AnalystChunkReceived{c1, QStringLiteral("Hel")}, {"pendingAnalystText:c1"}},
            {TypingReceived{c1, QStringLiteral("u2"), QStringLiteral("Ann"), true},
             {"typingText:c1"}},
            {TypingReceived{c1, QStringLiteral("u3"), QStringLiteral("Bob"), true, std::nullopt,
                            QStringLiteral("t1")},
             {"typingText:c1:t1"}},
            {AnalystSeamReceived{AnalystSeam{c1, QStringLiteral("m5"), {{"search", 2}}, 900}},
             {"analystSeam:m5"}},
            {invite("k1"), {"pendingCallInvite"}},
            // The room key is not part of what QML sees of the invitation.
            {invite("k2"), {}},
            {DismissCallInvite{}, {"pendingCallInvite"}},
        };
        for (const auto &[event, expected] : steps) {
            // take() follows at once, so a notification sent later would be missed here and
            // counted against the next step.
            f.add(event);
            QCOMPARE(recorder.take(), expected);
        }
        // Bob is typing in topic t1, which has its own key c1:t1; this reads the key without a
        // topic, where Ann was added.
        QVERIFY(store.typingText(QStringLiteral("c1")).contains(QStringLiteral("Ann")));
        QCOMPARE(store.typingText(QStringLiteral("nowhere")), QString());
        QCOMPARE(store.pendingAnalystText(c1), QStringLiteral("Hel"));
        QCOMPARE(store.analystSeam(QStringLiteral("m5")).value(QStringLiteral("durationMs")),
                 QVariant(qint64(900)));
        QCOMPARE(store.activeGroupCalls().value(c1).toString(), QStringLiteral("g-room"));

        // The typing entry expires after 5 s: only its key is told.
        f.clock.advance(5000);
        f.settle();
        // Ann's and Bob's entries were added at the same clock time, so both may expire in this
        // one advance. That is why the check asks for c1's key and then accepts other typingText
        // keys, instead of comparing an exact list.
        const QStringList expired = recorder.take();
        QVERIFY(expired.contains(QStringLiteral("typingText:c1")));
        for (const QString &name : expired)
            QVERIFY2(name.startsWith(QStringLiteral("typingText:")), qPrintable(name));
    }

    // The invitation reaches QML without its room key; the events QML sends reach the holder
    // typed, optional arguments left out as none.
    void inviteAndEvents()
    {
        BlocFixture f;
        openC1(f);
        MessengerStore &store = MessengerStore::of(*f.bloc);
        f.add(CallInviteReceived{obj({{"conversationId", "c1"},
                                      {"roomName", "room-1"},
                                      {"e2eeKey", "secret"}})});
        const QVariantMap shown = store.pendingCallInvite();
        QCOMPARE(shown.value(QStringLiteral("roomName")).toString(), QStringLiteral("room-1"));
        QVERIFY(!shown.contains(QStringLiteral("e2eeKey")));
        // Nothing offers the connection (and so the token) to QML.
        QCOMPARE(store.metaObject()->indexOfMethod("connectMessenger(QString,QVariant)"), -1);
        QCOMPARE(store.metaObject()->indexOfProperty("state"), -1);

        // Events logged up to here belong to the set-up; mid(from) below cuts them off.
        const qsizetype from = f.log.events.size();
        // Calls by name through the meta-object, the way QML does, and returns false when no
        // method has this signature. The invalid QVariant stands for an argument QML left
        // undefined.
        QVERIFY(QMetaObject::invokeMethod(&store, "openConversation",
                                          Q_ARG(QString, QStringLiteral("c1")),
                                          Q_ARG(QVariant, QVariant())));
        store.muteConversation(QStringLiteral("c1"), QVariant(60));
        store.muteConversation(QStringLiteral("c1"));
        store.sendMessage(QStringLiteral("c1"), QStringLiteral("hi"),
                          {{QStringLiteral("replyToId"), QStringLiteral("m2")},
                           {QStringLiteral("fileSize"), 12},
                           {QStringLiteral("topicId"), 7},
                           {QStringLiteral("silent"), true}});
        store.dismissPins(QStringLiteral("c1"),
                          QDateTime(QDate(2026, 1, 5), QTime(10, 0), Qt::UTC));
        // An invalid QVariant means the field is not given, while a QString, even an empty one, is
        // a value: the name and avatar arrive as none and the description arrives as an empty text
        // that is set.
        store.updateGroupInfo(QStringLiteral("c1"), QVariant(), QVariant(), QString());
        f.settle();
        const QList<MessengerEvent> sent = f.log.events.mid(from);
        // Checked before indexing, so that sent[5] exists. The order below must follow the calls
        // above, since std::get throws when the event is of another type.
        QCOMPARE(sent.size(), 6);
        QVERIFY(!std::get<OpenConversation>(sent[0]).topicId);
        QCOMPARE(std::get<MuteConversation>(sent[1]).duration, std::optional<qint64>(60));
        QVERIFY(!std::get<MuteConversation>(sent[2]).duration);
        const SendMessage &message = std::get<SendMessage>(sent[3]);
        QCOMPARE(message.replyToId, std::optional<QString>(QStringLiteral("m2")));
        QCOMPARE(message.fileSize, std::optional<qint64>(12));
        QVERIFY(!message.topicId); // not a text: left out
        QVERIFY(message.silent);
        QVERIFY(std::get<DismissPins>(sent[4]).upTo.has_value());
        const UpdateGroupInfo &info = std::get<UpdateGroupInfo>(sent[5]);
        QVERIFY(!info.name && !info.avatarUrl);
        QCOMPARE(info.description, std::optional<QString>(QString()));
    }
};

// A Q_OBJECT class defined in a .cpp needs its generated meta-object code included here, after the
// class definition.
ORVEL_TEST(TstMessengerStore)
#include "tst_messenger_store.moc"
