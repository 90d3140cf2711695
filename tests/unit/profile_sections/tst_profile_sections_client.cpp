#include "core/router/session_lock.h"
#include "core/url_scheme/app_links_source.h"
#include "e2e/signed_in_client.h"
#include "features/profile_sections/presentation/edit_section_screen_state.h"
#include "features/profile_sections/presentation/profile_sections_view_model.h"
#include "support/audio/fake_pcm_audio.h"
#include "support/stand_in.h"
#include "support/test_registry.h"
#include "unit/api/http_test_support.h"

#include <QQuickStyle>
#include <QTest>

using namespace orvel;
using namespace orvel::test;
using namespace Qt::StringLiterals;

// The about-me sections inside the whole client against the stand-in: from the profile to the
// cards, into a section's editor, a tag stored, and voice filling showing its banner.
class TstProfileSectionsClient : public QObject
{
    Q_OBJECT

    StandIn m_standIn;
    // The microphone and the speaker of this machine are stand-ins; they outlive the client.
    FakeVoiceAudioDevices m_audio{Clock::instance()};
    // Declared last because members are destroyed in reverse order: the client goes first, while
    // the server it refers to still exists.
    ClientDriver m_ui{m_standIn};

    QQuickItem *find(const QString &name) { return m_ui.find(name); }
    // Scrolled into view first, then clicked in its middle.
    void tapVisible(const QString &name)
    {
        // A timeout here returns from this helper only, with the item's name as the failure
        // message; the calling test slot carries on.
        QTRY_VERIFY2_WITH_TIMEOUT(m_ui.shown(name), qPrintable(name), 15000);
        QQuickItem *item = find(name);
        // Climbs the visual parents to the nearest scrolling ancestor and stops there. The class
        // is matched by name because Flickable's C++ type is private to Qt Quick. An item outside
        // any Flickable is clicked where it is.
        for (QQuickItem *p = item->parentItem(); p; p = p->parentItem()) {
            if (!p->inherits("QQuickFlickable"))
                continue;
            auto *content = p->property("contentItem").value<QQuickItem *>();
            // Measured in the content's own coordinates, so the result doesn't depend on how far
            // the view is scrolled already.
            const qreal y = item->mapToItem(content, QPointF(0, 0)).y();
            // The furthest the view can scroll, or 0 when the content is shorter than the view.
            const qreal most = qMax<qreal>(0, p->property("contentHeight").toReal() - p->height());
            // Leaves 40 pixels above the item where the range allows. With y 900, content 1200
            // high and a view of 600, 860 is cut to 600; with y 20, -20 becomes 0.
            p->setProperty("contentY", qBound<qreal>(0, y - 40, most));
            // Lets the event loop apply the new scroll position before the click is aimed.
            QTest::qWait(50);
            break;
        }
        m_ui.click(item);
    }
    // Bodies of the recorded PUT requests only, in recorded order; the loads of the list go to the
    // same path and are skipped.
    Json sectionPuts()
    {
        Json out = Json::array();
        for (const Json &r : recorded(m_standIn, 0, u"/profile-sections"_s))
            if (r.value("method", std::string()) == "PUT")
                out.push_back(r.value("body", Json()));
        return out;
    }

private slots:
    void initTestCase()
    {
        // The Controls style has to be chosen before any QML that uses Controls is loaded.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error()));
    }
    void init() { m_standIn.reset(0); }
    void cleanup()
    {
        // The client goes before the singletons are cleared, so it can't react to the cleared lock
        // or link.
        m_ui.reset();
        AppLinksSource::instance().setStartLink(std::nullopt);
        SessionLock::instance().unlock();
        SessionLock::instance().takeHeld();
    }

    void sectionsAndEditorFromTheProfile()
    {
        control(m_standIn, 0, u"/profile-sections"_s,
                Json{{"userId", "u1"},
                     {"sections",
                      Json::array(
                          {Json{{"type", "SKILLS"},
                                {"content", Json{{"items", Json::array({"C++", "Qt", "SQL", "Go"})},
                                                 {"freeText", "Backend work"}}},
                                {"visibility", "CONTACTS"}},
                           Json{{"type", "LIKES"},
                                {"content",
                                 Json{{"items", Json::array({"Tea"})}, {"freeText", nullptr}}},
                                {"visibility", "PUBLIC"}}})}});
        SignIn how;
        how.audioDevices = &m_audio;
        m_ui.startSignedIn(how);
        // A check that fails inside a helper doesn't end this slot, so the failure is looked up
        // before going on.
        if (QTest::currentTestFailed())
            return;

        m_ui.tap(u"activity:/dashboard/profile"_s);
        QTRY_COMPARE_WITH_TIMEOUT(m_ui.router().location(), u"/dashboard/profile"_s, 15000);
        tapVisible(u"entrySections"_s);
        QTRY_COMPARE_WITH_TIMEOUT(m_ui.router().location(), u"/dashboard/profile/sections"_s,
                                  15000);
        QTRY_VERIFY_WITH_TIMEOUT(m_ui.shown(u"sectionCard:SKILLS"_s), 15000);
        auto *model = m_ui.viewModelOf<ProfileSectionsViewModel>(u"profileSectionsScreen"_s);
        QVERIFY(model);
        // Four tags are stored: the first three are spelled out, the remaining one is counted as
        // +1, and the description follows.
        QCOMPARE(model->cards().at(2).toMap().value("preview").toString(),
                 u"C++, Qt, SQL · +1 · Backend work"_s);
        // Types without a stored section have a card too, so a card's index doesn't follow the
        // order of the seeded sections.
        QCOMPARE(model->cards().at(0).toMap().value("filled").toBool(), false);
        m_ui.screenshots(u"profile_sections"_s);

        // Into the skills editor; a tag typed and added is stored at once.
        tapVisible(u"sectionCard:SKILLS"_s);
        QTRY_VERIFY_WITH_TIMEOUT(m_ui.shown(u"editSectionScreen"_s), 15000);
        auto *editor = m_ui.viewModelOf<EditSectionScreenState>(u"editSectionScreen"_s);
        QVERIFY(editor);
        QCOMPARE(editor->items(), (QStringList{"C++", "Qt", "SQL", "Go"}));
        QVERIFY(m_ui.shown(u"deleteSectionButton"_s));
        tapVisible(u"tagInput"_s);
        // Typed with a space on each side to show that the tag is trimmed: the stored value below
        // is "Rust".
        for (const char c : std::string(" Rust "))
            QTest::keyClick(m_ui.window(), c);
        QTest::keyClick(m_ui.window(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(sectionPuts().size(), size_t(1), 15000);
        // The PUT carries the whole content, with the old tags and the description, not just the
        // added tag.
        QCOMPARE(dumpJson(sectionPuts()[0]["content"]),
                 uR"({"items":["C++","Qt","SQL","Go","Rust"],"freeText":"Backend work"})"_s);
        // The server records the request before the client has handled its answer, so the saved
        // state needs a wait of its own.
        QTRY_VERIFY_WITH_TIMEOUT(editor->saved(), 15000);

        // Voice filling against the stand-in's proxy: the banner listens.
        tapVisible(u"voiceButton"_s);
        QTRY_VERIFY_WITH_TIMEOUT(editor->voiceActive(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(m_ui.shown(u"voiceBanner"_s), 15000);
        QCOMPARE(find(u"voiceBannerText"_s)->property("text").toString(), u"Слушаю..."_s);
        m_ui.screenshots(u"profile_section_editor"_s);

        // Back: voice ends and the list shows the new tag.
        tapVisible(u"editSectionBack"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!find(u"editSectionScreen"_s), 15000);
        // Five tags now, three spelled out and two counted. The same view model is read as before
        // the editor opened.
        QTRY_COMPARE_WITH_TIMEOUT(model->cards().at(2).toMap().value("preview").toString(),
                                  u"C++, Qt, SQL · +2 · Backend work"_s, 15000);
    }
};

ORVEL_TEST(TstProfileSectionsClient)
#include "tst_profile_sections_client.moc"
