#include "features/group_settings/domain/group_roles.h"
#include "features/group_settings/presentation/group_members_model.h"
#include "features/group_settings/presentation/group_settings_view_model.h"
#include "features/shared_media/domain/shared_media_item.h"
#include "features/shared_media/domain/shared_media_text.h"
#include "features/shared_media/presentation/shared_media_list_model.h"
#include "features/user_profile/presentation/recording_tile.h"
#include "support/test_registry.h"
#include "unit/people/people_fakes.h"

#include <QBuffer>
#include <QImageReader>
#include <QTest>

using namespace orvel;
using namespace orvel::test;

// The pure rules of the profile, shared items and group members.
class TstPeopleRules : public QObject
{
    Q_OBJECT

private slots:
    // The item reader: wrong types fail naming the field; "sentAt" is read leniently.
    void mediaItemReader()
    {
        // With a medium thumbnail and a file both present, the grid takes the thumbnail. No large
        // thumbnail is given, so the full view falls back to the file address.
        const SharedMediaItem full = SharedMediaItem::fromJson(
            Json{{"id", "m1"}, {"content", "see"}, {"sentAt", "2026-01-05T09:00:00.000Z"},
                 {"fileUrl", "https://f.example/a.jpg"}, {"fileSize", 12}, {"fileType", "video"},
                 {"thumbnailMediumUrl", "https://f.example/m.jpg"}});
        QVERIFY(full.sentAt.has_value());
        QVERIFY(full.isVideo());
        QCOMPARE(full.gridImage(), QStringLiteral("https://f.example/m.jpg"));
        QCOMPARE(full.fullImage(), QStringLiteral("https://f.example/a.jpg"));
        // Text that is not a date only leaves `sentAt` unset and the item is still read. A number
        // in the same field, as in the list below, fails the whole item.
        QVERIFY(!SharedMediaItem::fromJson(Json{{"id", "m2"}, {"sentAt", "yesterday"}}).sentAt);
        for (const Json &bad : {Json{{"content", "no id"}}, Json{{"id", 5}},
                                Json{{"id", "x"}, {"fileSize", "12"}},
                                Json{{"id", "x"}, {"sentAt", 5}},
                                Json{{"id", "x"}, {"thumbnailLargeUrl", true}}})
            QVERIFY_THROWS_EXCEPTION(JsonFormatError, SharedMediaItem::fromJson(bad));
        // A bad item keeps the ones before it.
        QList<SharedMediaItem> read;
        // Items are added to `read` one by one before the throw: "a" is kept, the numeric id 7
        // fails, and "c" is not reached.
        QVERIFY_THROWS_EXCEPTION(
            JsonFormatError,
            readSharedMediaItems(Json{{"items", {Json{{"id", "a"}}, Json{{"id", 7}}, Json{{"id", "c"}}}}},
                                 read));
        QCOMPARE(read.size(), 1);
    }

    void webAddresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("found");
        QTest::newRow("between words") << "see https://a.example/x?y=1 now" << "https://a.example/x?y=1";
        QTest::newRow("http") << "http://b.example" << "http://b.example";
        // The scheme is matched in lower case only, so this row finds nothing.
        QTest::newRow("upper case scheme") << "HTTPS://c.example" << "";
        QTest::newRow("none") << "no address here" << "";
        QTest::newRow("first of two") << "https://one.example https://two.example" << "https://one.example";
    }
    void webAddresses()
    {
        QFETCH(QString, text);
        QFETCH(QString, found);
        // A missing result is turned into an empty string, so one text column can express both an
        // address and "none found".
        QCOMPARE(findWebAddress(text).value_or(QString()), found);
    }

    // Badges and the links tab's fallback; only web addresses load.
    void rowTexts()
    {
        // The badge is the part after the last dot, in upper case and cut to four characters. A
        // name without a dot is cut the same way, and a missing name gives "FILE".
        QCOMPARE(extensionBadge(QStringLiteral("archive.tar.gz")), QStringLiteral("GZ"));
        QCOMPARE(extensionBadge(QStringLiteral("README")), QStringLiteral("READ"));
        QCOMPARE(extensionBadge(QStringLiteral("notes.markdown")), QStringLiteral("MARK"));
        QCOMPARE(extensionBadge(std::nullopt), QStringLiteral("FILE"));
        // The limit counts the characters kept, not the dots: 60 characters pass unchanged, while
        // 61 become 60 plus "...", which is 63 in all.
        QCOMPARE(shortened(QString(60, u'a'), 60), QString(60, u'a'));
        QCOMPARE(shortened(QString(61, u'a'), 60), QString(60, u'a') + QStringLiteral("..."));
        for (const char *bad : {"file:///etc/passwd", "javascript:alert(1)", "/files/x.jpg", "ftp://h/x"})
            QVERIFY2(!isWebAddress(QString::fromLatin1(bad)), bad);
        QVERIFY(isWebAddress(QStringLiteral("https://h.example/x.jpg")));

        SharedMediaListModel model;
        // Row 0 has words without an address, row 1 a thumbnail without a file, and row 2 a file
        // address that is not a web address.
        model.append({SharedMediaItem::fromJson(Json{{"id", "l1"}, {"content", "plain words"}}),
                      SharedMediaItem::fromJson(Json{{"id", "m1"}, {"thumbnailSmallUrl", "https://t/s.jpg"}}),
                      SharedMediaItem::fromJson(Json{{"id", "m2"}, {"fileUrl", "file:///etc/x.jpg"}})});
        QCOMPARE(model.index(0).data(SharedMediaListModel::LinkTitleRole).toString(), QStringLiteral("plain words"));
        // Thumbnails without a file: shown, but a tap opens nothing.
        QCOMPARE(model.index(1).data(SharedMediaListModel::GridImageRole).toString(), QStringLiteral("https://t/s.jpg"));
        QVERIFY(!model.index(1).data(SharedMediaListModel::OpensRole).toBool());
        // The local address is filtered out here as well, so the view receives an empty text
        // instead of a path it could try to load.
        QCOMPARE(model.index(2).data(SharedMediaListModel::GridImageRole).toString(), QString());
    }

    // Who may manage whom, as one table.
    void roleTable_data()
    {
        QTest::addColumn<QString>("viewer");
        QTest::addColumn<QString>("member");
        QTest::addColumn<bool>("self");
        QTest::addColumn<QString>("offers"); // "A" make admin, "M" make member, "R" remove; "-" no sheet
        // The letters must stand in the order roleTable() appends them, A then M then R; "RA"
        // would fail although it names the same actions.
        QTest::newRow("owner/member") << "OWNER" << "MEMBER" << false << "AR";
        QTest::newRow("owner/admin") << "OWNER" << "ADMIN" << false << "MR";
        // An unlisted role is neither admin nor member yet, so the owner is offered both role
        // changes. For a known role, the change to that same role is left out.
        QTest::newRow("owner/other") << "OWNER" << "GUEST" << false << "AMR";
        QTest::newRow("admin/member") << "ADMIN" << "MEMBER" << false << "R";
        QTest::newRow("admin/admin") << "ADMIN" << "ADMIN" << false << "MR";
        // The rows for an admin have no "A", not even for an unlisted role: only the owner can
        // make admins.
        QTest::newRow("admin/other") << "ADMIN" << "GUEST" << false << "MR";
        QTest::newRow("owner/owner") << "OWNER" << "OWNER" << false << "-";
        QTest::newRow("admin/owner") << "ADMIN" << "OWNER" << false << "-";
        QTest::newRow("member/member") << "MEMBER" << "MEMBER" << false << "-";
        QTest::newRow("member/admin") << "MEMBER" << "ADMIN" << false << "-";
        QTest::newRow("owner/self") << "OWNER" << "OWNER" << true << "-";
        // This row shows what the self flag adds: the same two roles without it give "MR" above.
        QTest::newRow("admin/self") << "ADMIN" << "ADMIN" << true << "-";
        // Roles are compared with their case, so "owner" carries none of the owner's rights.
        QTest::newRow("lower-case owner") << "owner" << "MEMBER" << false << "-";
    }
    void roleTable()
    {
        QFETCH(QString, viewer);
        QFETCH(QString, member);
        QFETCH(bool, self);
        QFETCH(QString, offers);
        const MemberActions a = memberActions(viewer, member, self);
        QString got;
        if (a.makeAdmin)
            got += u'A';
        if (a.makeMember)
            got += u'M';
        if (a.remove)
            got += u'R';
        // The flag that opens the sheet is compared apart from the three actions, so an empty
        // sheet and actions without a sheet would both fail.
        QCOMPARE(a.canManage, offers != u"-");
        QCOMPARE(got.isEmpty() ? QStringLiteral("-") : got, offers);
        // Opening the profile depends on the self flag alone, even where nothing can be managed.
        QCOMPARE(a.opensProfile, !self);
    }

    // Member names: the row falls back to the username (even "") then the id; the sheet to
    // the username then "".
    void memberNames()
    {
        GroupMemberEntity m;
        m.userId = QStringLiteral("u9");
        // No name is set at all here: the row still needs something to show and takes the id,
        // while the sheet accepts an empty text.
        QCOMPARE(GroupMembersModel::rowName(m), QStringLiteral("u9"));
        QCOMPARE(GroupMembersModel::sheetName(m), QString());
        // Assigning a null string still makes the field present. The row now stops at the empty
        // username and no longer reaches the id "u9".
        m.firstName = QString();
        m.lastName = QString();
        m.username = QString();
        QCOMPARE(GroupMembersModel::rowName(m), QString());
        m.username = QStringLiteral("nick");
        // A last name alone is enough to win over the username, and it comes without a leading
        // space from the missing first name.
        m.lastName = QStringLiteral("Lee");
        QCOMPARE(GroupMembersModel::rowName(m), QStringLiteral("Lee"));
        // An unlisted role is drawn in the member colour.
        QCOMPARE(roleColor(QStringLiteral("GUEST")), roleColor(QStringLiteral("MEMBER")));
    }

    // The picture sent for a group fits 512 by 512 and is a JPEG.
    void groupPicture()
    {
        // The longer side decides the scale: 2000 shrinks to 512, a factor of 0.256, so 1000
        // becomes 256 and the proportions hold.
        QImage big(2000, 1000, QImage::Format_ARGB32);
        big.fill(Qt::red);
        QByteArray jpeg = groupPictureJpeg(big);
        QBuffer buffer(&jpeg);
        // The reader is given no format, so it has to recognise it from the bytes themselves.
        QImageReader reader(&buffer);
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        QCOMPARE(reader.size(), QSize(512, 256));
        // A null image gives no bytes at all, so a caller can test for empty before sending.
        QVERIFY(groupPictureJpeg(QImage()).isEmpty());
    }

    // Times show minutes and seconds only. 65,400 ms are 65 whole seconds, "01:05"; 3,725 s are
    // one hour, 2 minutes and 5 seconds, and the hour is not shown.
    void playTimes()
    {
        QCOMPARE(formatPlayTime(0), QStringLiteral("00:00"));
        QCOMPARE(formatPlayTime(65'400), QStringLiteral("01:05"));
        QCOMPARE(formatPlayTime((3600 + 125) * 1000), QStringLiteral("02:05"));
    }

    // The row player: slider at 0 under 1 ms, completion restarts from 0, an error stops it.
    void recordingRow()
    {
        // Set when the tile asks its factory for a player. The tile owns the object, so this
        // pointer is valid only while the tile lives.
        FakeAudioPlayer *player = nullptr;
        RecordingTile tile(QStringLiteral("https://r.example/a.wav"), QStringLiteral("05.01.26 10:00"),
                           [&player] {
                               auto made = std::make_unique<FakeAudioPlayer>();
                               player = made.get();
                               return made;
                           });
        tile.toggle();
        QVERIFY(player);
        QCOMPARE(player->calls, QStringList{QStringLiteral("play https://r.example/a.wav")});
        player->reportPlaying(true);
        player->reportPosition(300);
        // With a duration of 0 there is nothing to divide by, so the slider stays at 0 although
        // the position is 300. At 1200 the same position gives 300 / 1200 = 0.25.
        player->reportDuration(0);
        QCOMPARE(tile.sliderValue(), 0.0);
        player->reportDuration(1200);
        QCOMPARE(tile.sliderValue(), 0.25);
        // The slider's fraction is turned back into milliseconds with the reported duration: 0.5
        // of 1200 is 600.
        tile.seekTo(0.5);
        QCOMPARE(player->calls.last(), QStringLiteral("seek 600"));
        tile.toggle();
        QCOMPARE(player->calls.last(), QStringLiteral("pause"));
        // The tile follows the player's own reports, so the pause has to be reported before the
        // next tap can mean "resume".
        player->reportPlaying(false);
        tile.toggle();
        QCOMPARE(player->calls.last(), QStringLiteral("resume"));
        // Completion is not a pause: the position returns to 0 and the next tap sends a full
        // "play" with the address, not "resume".
        player->reportCompleted();
        QVERIFY(!tile.playing());
        QCOMPARE(tile.position(), 0);
        tile.toggle();
        QCOMPARE(player->calls.last(), QStringLiteral("play https://r.example/a.wav"));
        player->reportPlaying(true);
        player->reportPosition(700);
        // An error ends playback like completion does but keeps its text. The next tap clears the
        // text and plays from the beginning.
        player->reportError(QStringLiteral("decoder missing"));
        QVERIFY(!tile.playing());
        QCOMPARE(tile.position(), 0);
        QCOMPARE(tile.error(), QStringLiteral("decoder missing"));
        tile.toggle();
        QVERIFY(tile.error().isEmpty());
        QCOMPARE(player->calls.last(), QStringLiteral("play https://r.example/a.wav"));
    }
};

// The class with Q_OBJECT is declared in a source file, so its generated meta-object code has to
// be included below, after the class.
ORVEL_TEST(TstPeopleRules)
#include "tst_people_rules.moc"
