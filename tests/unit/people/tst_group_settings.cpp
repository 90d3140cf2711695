#include "features/group_settings/presentation/group_settings_view_model.h"
#include "l10n/app_localizations.h"
#include "l10n/localization.h"
#include "support/test_registry.h"
#include "unit/conversations/conversations_test_support.h"
#include "unit/messenger_data/messenger_rest_support.h"

#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

// The group-related events as short texts.
QStringList groupDescribe(const QList<MessengerEvent> &events)
{
    QStringList out;
    // Keeps an unset value apart from an empty one: unset gives -, an empty string gives '' and
    // Crew gives 'Crew'. Clearing a description therefore reads as info - - '' and not as info - -
    // -.
    const auto opt = [](const auto &v) {
        if (!v)
            return QStringLiteral("-");
        // Decided at compile time, because the lambda is used for strings, numbers and booleans
        // and the quoting branch compiles for strings alone. The rest goes through QVariant, so 0
        // becomes 0 and true becomes true.
        if constexpr (std::is_same_v<std::decay_t<decltype(*v)>, QString>)
            return QStringLiteral("'") + *v + QStringLiteral("'");
        else
            return QVariant::fromValue(*v).toString();
    };
    // Events outside the listed kinds become "other" instead of being skipped, so an unexpected
    // one still makes a list comparison fail.
    for (const MessengerEvent &e : events) {
        if (const auto *i = std::get_if<UpdateGroupInfo>(&e))
            out << QStringLiteral("info %1 %2 %3").arg(opt(i->name), opt(i->avatarUrl), opt(i->description));
        else if (const auto *s = std::get_if<UpdateGroupSettings>(&e))
            out << QStringLiteral("settings %1 %2 %3").arg(opt(s->slowMode), opt(s->topicsEnabled), opt(s->autoDeleteDays));
        else if (std::holds_alternative<LoadGroupMembers>(e))
            out << QStringLiteral("members");
        else if (const auto *r = std::get_if<ChangeGroupRole>(&e))
            out << QStringLiteral("role %1 %2").arg(r->userId, r->role);
        else if (const auto *m = std::get_if<RemoveGroupMember>(&e))
            out << QStringLiteral("remove %1").arg(m->userId);
        else if (std::holds_alternative<MuteConversation>(e))
            out << QStringLiteral("mute");
        else if (std::holds_alternative<UnmuteConversation>(e))
            out << QStringLiteral("unmute");
        else if (std::holds_alternative<LeaveGroup>(e))
            out << QStringLiteral("leave");
        else if (std::holds_alternative<DeleteGroup>(e))
            out << QStringLiteral("delete");
        else
            out << QStringLiteral("other");
    }
    return out;
}

// The id has to stay g1, the conversation that make() gives to the view model; with another id the
// group would count as missing.
ConversationEntity group(const QString &role)
{
    ConversationEntity c;
    c.id = QStringLiteral("g1");
    c.type = QStringLiteral("GROUP");
    c.name = QStringLiteral("Team");
    c.myRole = role;
    return c;
}

GroupMemberEntity member(const QString &id, const QString &role)
{
    GroupMemberEntity m;
    m.userId = id;
    m.role = role;
    m.firstName = id.toUpper();
    return m;
}

} // namespace

// The group settings page's rules over a fake messenger state; the picture goes to the
// stand-in.
class TstGroupSettings : public QObject
{
    Q_OBJECT

    MessengerRestFixture m_fx;
    // Routes asked for since init, with push or go in front, so a comparison also checks which
    // kind of navigation was used.
    QStringList m_went;

    // The view model gets a bare pointer to the port, so the port must outlive it. The tests
    // ensure this by declaring the port before the view model, as locals are destroyed in reverse
    // order.
    std::unique_ptr<GroupSettingsViewModel> make(FakeMessengerPort &port)
    {
        DioClient *dio = m_fx.api->dio.get();
        GroupSettingsViewModel::Deps d;
        d.messenger = &port;
        d.conversationId = QStringLiteral("g1");
        d.upload = [dio](MultipartForm form) {
            // Hands the server's JSON answer on unchanged, leaving the view model to pick the
            // file's address out of it.
            const std::function<Json(const Json &)> answer = [](const Json &a) { return a; };
            return dio->uploadFile<Json>(std::move(form), answer);
        };
        d.push = [this](const QString &l) { m_went << QStringLiteral("push ") + l; };
        d.go = [this](const QString &l) { m_went << QStringLiteral("go ") + l; };
        return std::make_unique<GroupSettingsViewModel>(std::move(d));
    }

private slots:
    void initTestCase()
    {
        // Fixed because some expectations are English texts, such as "30 days".
        Localization::instance().setLocaleName(QStringLiteral("en"));
        QVERIFY(m_fx.start());
    }
    void cleanupTestCase() { m_fx.stop(); }
    void init()
    {
        m_fx.standIn->reset(0);
        m_went.clear();
    }

    // A group missing from the list: empty values, a plain member, only the leave row.
    void missingGroup()
    {
        FakeMessengerPort port;
        auto vm = make(port);
        // The member list is requested on construction even though the group is not in the state.
        QCOMPARE(groupDescribe(port.events), QStringList{QStringLiteral("members")});
        QCOMPARE(vm->name(), QString());
        QVERIFY(!vm->hasDescription());
        QVERIFY(!vm->privileged());
        QVERIFY(!vm->isOwner());
        QVERIFY(!vm->muted());
        QCOMPARE(vm->memberCount(), 0);
        // Neither call may have an effect without the needed role: the event list stays the same,
        // and the check of m_went at the end shows that no add-members route was pushed.
        vm->deleteGroup();
        vm->openAddMembers();
        QCOMPARE(groupDescribe(port.events), QStringList{QStringLiteral("members")});
        // Leaving needs no role. It sends the event and also goes back to the conversation list.
        vm->leave();
        QCOMPARE(groupDescribe(port.events).last(), QStringLiteral("leave"));
        QCOMPARE(m_went, QStringList{QStringLiteral("go /dashboard/messenger")});
    }

    // The editors and switches send exactly what the page asks for.
    void editorsAndSwitches()
    {
        FakeMessengerPort port;
        MessengerState s;
        ConversationEntity g = group(QStringLiteral("OWNER"));
        g.autoDeleteDays = 0;
        g.description = QString();
        s.conversations = {g};
        port.current = s;
        auto vm = make(port);
        // Drops the member request sent on construction, so the list below holds what the editors
        // sent and nothing else.
        port.events.clear();
        QCOMPARE(vm->autoDeleteText(), Localization::instance().current().messengerAutoDeleteOff());
        QVERIFY(!vm->hasDescription());
        // The name is trimmed before it is judged: three spaces leave nothing and " Team " equals
        // the old name, so neither is sent, while " Crew " goes out as 'Crew'.
        vm->saveName(QStringLiteral("   "), QStringLiteral("Team"));
        vm->saveName(QStringLiteral(" Team "), QStringLiteral("Team"));
        vm->saveName(QStringLiteral(" Crew "), QStringLiteral("Team"));
        // Unlike a blank name, a blank description is sent, as an empty string, which is how a
        // description is removed.
        vm->saveDescription(QStringLiteral("  "));
        // Sent although the group already has 0, so this setter does not compare with the current
        // value as saveName does.
        vm->setAutoDeleteDays(0);
        vm->setSlowMode(true);
        vm->setTopicsEnabled(false);
        vm->setMuted(true);
        vm->setMuted(false);
        QCOMPARE(groupDescribe(port.events),
                 (QStringList{QStringLiteral("info 'Crew' - -"), QStringLiteral("info - - ''"),
                              QStringLiteral("settings - - 0"), QStringLiteral("settings true - -"),
                              QStringLiteral("settings - false -"), QStringLiteral("mute"),
                              QStringLiteral("unmute")}));
        g.autoDeleteDays = 30;
        s.conversations = {g};
        // The view model reads the published state afresh: the same object that said "off" for 0
        // now gives the text for 30.
        port.publish(s);
        QCOMPARE(vm->autoDeleteText(), QStringLiteral("30 days"));
        vm->deleteGroup();
        QCOMPARE(groupDescribe(port.events).last(), QStringLiteral("delete"));
    }

    // Member rows follow the role rules; role changes and removal are events.
    void memberRows()
    {
        FakeMessengerPort port;
        MessengerState s;
        s.currentUserId = QStringLiteral("u1");
        // The viewer is u1, an administrator, and the members cover the cases that matter: the
        // owner, the viewer, another administrator and a plain member.
        s.conversations = {group(QStringLiteral("ADMIN"))};
        s.groupMembers.insert(QStringLiteral("g1"),
                              {member(QStringLiteral("u0"), QStringLiteral("OWNER")),
                               member(QStringLiteral("u1"), QStringLiteral("ADMIN")),
                               member(QStringLiteral("u2"), QStringLiteral("ADMIN")),
                               member(QStringLiteral("u3"), QStringLiteral("MEMBER"))});
        port.current = s;
        auto vm = make(port);
        GroupMembersModel *rows = vm->members();
        QCOMPARE(vm->memberCount(), 4);
        QStringList flags;
        for (int r = 0; r < rows->rowCount(); ++r) {
            const QModelIndex i = rows->index(r);
            // Three digits per row: opens a profile, can be managed, can be made an administrator.
            // The owner u0 gives 100, as an administrator may look but not manage; the viewer's
            // own row u1 gives 000; u2 and u3 give 110. The last digit stays 0 even for the plain
            // member u3, since the viewer is not the owner.
            flags << QStringLiteral("%1:%2%3%4").arg(i.data(GroupMembersModel::UserIdRole).toString(),
                                                    QString::number(i.data(GroupMembersModel::OpensProfileRole).toBool()),
                                                    QString::number(i.data(GroupMembersModel::CanManageRole).toBool()),
                                                    QString::number(i.data(GroupMembersModel::MakeAdminRole).toBool()));
        }
        QCOMPARE(flags, (QStringList{QStringLiteral("u0:100"), QStringLiteral("u1:000"),
                                     QStringLiteral("u2:110"), QStringLiteral("u3:110")}));
        port.events.clear();
        vm->changeRole(QStringLiteral("u2"), QStringLiteral("MEMBER"));
        // Asking for OWNER sends nothing, so the expected list goes straight from the MEMBER
        // change to the removal.
        vm->changeRole(QStringLiteral("u2"), QStringLiteral("OWNER"));
        vm->removeMember(QStringLiteral("u3"));
        QCOMPARE(groupDescribe(port.events),
                 (QStringList{QStringLiteral("role u2 MEMBER"), QStringLiteral("remove u3")}));
        // The viewer's own row leads nowhere, so the first route belongs to the next call. There
        // the slash in u/3 is escaped to %2F, which keeps the id a single path segment.
        vm->openMember(QStringLiteral("u1"));
        vm->openMember(QStringLiteral("u/3"));
        vm->openAddMembers();
        QCOMPARE(m_went, (QStringList{QStringLiteral("push /dashboard/user/u%2F3"),
                                      QStringLiteral("push /dashboard/messenger/g1/add-members")}));
    }

    // The picture: multipart "file" named group_avatar.jpg within 512 px, then the event; the
    // confirmation waits for the group's record to carry the new address.
    void pictureUpload()
    {
        FakeMessengerPort port;
        MessengerState s;
        s.conversations = {group(QStringLiteral("OWNER"))};
        port.current = s;
        auto vm = make(port);
        port.events.clear();
        QSignalSpy notices(vm.get(), &GroupSettingsViewModel::notice);
        // Larger than the 512 px limit on both sides, so the picture has to be scaled down before
        // it is sent.
        QImage picture(1600, 900, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        vm->uploadPicture(picture);
        // The flag is up as soon as the call returns; that makes the wait for it to fall again a
        // real wait for the end of the upload.
        QVERIFY(vm->uploading());
        QTRY_VERIFY_WITH_TIMEOUT(!vm->uploading(), 10000);
        const Json uploads = recorded(*m_fx.standIn, 0, QStringLiteral("/messenger/files"));
        QCOMPARE(uploads.size(), size_t(1));
        const Json file = uploads[0]["body"]["files"][0];
        QCOMPARE(toQString(file.value("name", "")), QStringLiteral("file"));
        QCOMPARE(toQString(file.value("filename", "")), QStringLiteral("group_avatar.jpg"));
        QCOMPARE(groupDescribe(port.events).size(), 1);
        // A reference into port.events, used again below for the new address. It is valid until
        // that list is cleared, so the clear for the failed upload has to come after its last use.
        const auto &info = std::get<UpdateGroupInfo>(port.events.first());
        QVERIFY(info.avatarUrl && info.avatarUrl->contains(u"group_avatar.jpg"));
        // The finished upload is not yet a success for the user: the event has been sent, but the
        // group's record still has no picture.
        QVERIFY(notices.isEmpty());
        // A refused change: the record keeps the old picture, nothing is confirmed.
        port.publish(s);
        QVERIFY(notices.isEmpty());
        ConversationEntity g = group(QStringLiteral("OWNER"));
        g.avatarUrl = info.avatarUrl;
        s.conversations = {g};
        port.publish(s);
        // One notice, raised by the record that carries the uploaded address. Its second argument
        // is the error flag, false here.
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().at(1).toBool(), false);

        // A failed upload shows the error and sends nothing.
        port.events.clear();
        m_fx.standIn->fail(0, 500, Json{{"message", "full"}}, 1, QStringLiteral("/messenger/files"));
        vm->uploadPicture(picture);
        QTRY_VERIFY_WITH_TIMEOUT(!vm->uploading(), 10000);
        QVERIFY(port.events.isEmpty());
        // The notice joins the HTTP status with the message from the server's JSON body.
        QCOMPARE(notices.last().first().toString(), QStringLiteral("Error: ApiException(500): full"));
    }

    // A picture file the dialog offers: PNG, JPEG and WebP are read (scaled within 512 px);
    // one that cannot be read is said so, not dropped in silence, and nothing is sent.
    void pictureFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("format"); // empty: the bytes below as they are
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("read");
        QTest::newRow("png") << "p.png" << QByteArray("PNG") << QByteArray() << true;
        QTest::newRow("jpeg") << "p.jpg" << QByteArray("JPEG") << QByteArray() << true;
        QTest::newRow("webp") << "p.webp" << QByteArray("WEBP") << QByteArray() << true;
        QTest::newRow("text named png") << "t.png" << QByteArray() << QByteArray("not a picture")
                                        << false;
        // The length is given because the bytes contain zeros, at which a plain C string would
        // end. The 16 bytes are the 8-byte PNG signature, a 4-byte chunk length and the name IHDR;
        // the chunk's content is missing, so the file looks like a PNG but cannot be decoded.
        QTest::newRow("cut-off png") << "c.png" << QByteArray()
                                     << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << false;
    }
    void pictureFiles()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, format);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, read);
        FakeMessengerPort port;
        MessengerState s;
        s.conversations = {group(QStringLiteral("OWNER"))};
        port.current = s;
        auto vm = make(port);
        port.events.clear();
        QSignalSpy notices(vm.get(), &GroupSettingsViewModel::notice);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        if (format.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        } else {
            QImage picture(2000, 1000, QImage::Format_RGB32);
            picture.fill(Qt::darkGreen);
            // Writing depends on the image formats Qt has at hand, WebP among them, so a failure
            // here names the format that could not be written.
            QVERIFY2(picture.save(path, format.constData()), format.constData());
        }
        // Counted before the call so that both outcomes can be judged by the difference: one more
        // request for a readable file, none for the others.
        const size_t before = recorded(*m_fx.standIn, 0, QStringLiteral("/messenger/files")).size();
        vm->uploadPictureFile(QUrl::fromLocalFile(path));
        if (read) {
            // The request is awaited before the flag. Just after the call uploading() might not be
            // up yet, and a false value would then be taken for a finished upload.
            QTRY_COMPARE_WITH_TIMEOUT(
                recorded(*m_fx.standIn, 0, QStringLiteral("/messenger/files")).size(), before + 1,
                10000);
            QTRY_VERIFY_WITH_TIMEOUT(!vm->uploading(), 10000);
            QCOMPARE(groupDescribe(port.events).size(), 1);
            QVERIFY(notices.isEmpty());
            return;
        }
        // With no request to wait for, the notice marks the end of the attempt; the checks that
        // nothing was sent come after it.
        QTRY_COMPARE_WITH_TIMEOUT(notices.size(), 1, 10000);
        QCOMPARE(notices[0][0].toString(), QStringLiteral("This picture cannot be read"));
        QCOMPARE(notices[0][1].toBool(), true);
        QVERIFY(port.events.isEmpty());
        QCOMPARE(recorded(*m_fx.standIn, 0, QStringLiteral("/messenger/files")).size(), before);
    }

};

ORVEL_TEST(TstGroupSettings)
#include "tst_group_settings.moc"
