/*
 * Follows a profile section from its JSON record up to the editor. The lower tests cover reading,
 * writing and the states ProfileSectionsBloc publishes; the upper ones cover the cards and the
 * editor, which work through that same holder. FakeSectionsRepository answers without suspending
 * unless a delay is set, so results are compared right after a call, with no event loop. Where
 * time matters, the editor and the repository share one FakeClock, and advancing it fires the
 * one-second typing delay and the delayed answers.
 */
#include "features/profile_sections/data/profile_sections_remote_data_source.h"
#include "features/profile_sections/presentation/edit_section_screen_state.h"
#include "features/profile_sections/presentation/profile_sections_view_model.h"
#include "features/profile_sections/presentation/section_presentation.h"
#include "l10n/localization.h"
#include "profile_sections_fakes.h"
#include "support/fake_clock.h"
#include "support/test_registry.h"

#include <QSignalSpy>
#include <QTest>

using namespace orvel;
using namespace orvel::test;
using namespace Qt::StringLiterals;

// The section record and its JSON form, the per-visit state holder, the card preview, the
// screen's cards over a failed load, and the editor's storing rules on a fake clock.
class TstProfileSections : public QObject
{
    Q_OBJECT

    struct Editor
    {
        // Members are destroyed in reverse order, so the editor state goes before the holder,
        // repository and clock it works with.
        FakeClock clock;
        FakeSectionsRepository repo;
        std::unique_ptr<ProfileSectionsBloc> bloc;
        std::unique_ptr<EditSectionScreenState> state;
        QList<bool> closed;

        explicit Editor(std::optional<ProfileSectionEntity> section = std::nullopt,
                        SectionType type = SectionType::skills)
        {
            // The same clock drives the repository's delay and the editor's timers, so one
            // advance() moves both in step.
            repo.clock = &clock;
            bloc = std::make_unique<ProfileSectionsBloc>(repo);
            EditSectionScreenState::Deps d;
            d.type = type;
            d.section = std::move(section);
            d.bloc = bloc.get();
            d.clock = &clock;
            // Keeps the flag of each close, so a test can tell leaving (false) from deleting
            // (true) and notice a second close.
            d.close = [this](bool deleted) { closed << deleted; };
            state = std::make_unique<EditSectionScreenState>(std::move(d));
        }
        // The service calls other than the reloads.
        QStringList writes() const
        {
            // Each stored write is followed by a GET from the holder's reload; dropping those
            // leaves just what the editor asked for.
            QStringList out = repo.calls;
            out.removeAll(QStringLiteral("GET"));
            return out;
        }
    };

    // A section that already exists, shared with contacts. Its visibility differs from the private
    // default of a new section, so a test can tell which of the two the editor started from.
    static ProfileSectionEntity stored(QStringList items, std::optional<QString> text)
    {
        ProfileSectionEntity s;
        s.id = QStringLiteral("s1");
        s.userId = QStringLiteral("u1");
        s.type = SectionType::skills;
        s.content = SectionContent(std::move(items), std::move(text));
        s.visibility = SectionVisibility::contacts;
        return s;
    }

private slots:
    void initTestCase() { Localization::instance().setLocaleName(QStringLiteral("en")); }

    void recordsReadAndWriteTheWireForm()
    {
        // Wire texts: only coreValues differs from its name.
        QCOMPARE(sectionTypeWire(SectionType::coreValues), u"VALUES");
        QCOMPARE(sectionTypeWire(SectionType::dislikes), u"DISLIKES");
        // The reader is case-sensitive and knows just the wire text: neither "values" nor the
        // upper-cased enum name is accepted for coreValues.
        QVERIFY(!sectionTypeFromWire(QStringLiteral("values")));
        QVERIFY(!sectionTypeFromWire(QStringLiteral("COREVALUES")));
        QCOMPARE(sectionVisibilityWire(SectionVisibility::private_), u"PRIVATE");

        const ProfileSectionEntity s =
            ProfileSectionEntity::fromJson(sectionJson("VALUES", Json::array({"a", "b"}), "x"));
        QCOMPARE(s.type, SectionType::coreValues);
        QCOMPARE(s.content.items(), (QStringList{"a", "b"}));
        QCOMPARE(s.content.freeText(), std::optional<QString>(QStringLiteral("x")));
        QCOMPARE(s.visibility, SectionVisibility::public_);
        // The milliseconds of the sample time must survive parsing; a reader that stops at whole
        // seconds would give 0.
        QCOMPARE(s.updatedAt.msSinceEpoch() % 1000, 123);
        // Writing a record and reading it back must lose nothing, the time and the free text
        // included.
        QCOMPARE(ProfileSectionEntity::fromJson(s.toJson()), s);

        // A missing or null "items" reads as none; "freeText": null as no text.
        Json noItems = sectionJson("SKILLS", nullptr);
        // Removes the key altogether. The helper writes "items": null, which is the second case,
        // checked after this one.
        noItems["content"].erase("items");
        QVERIFY(ProfileSectionEntity::fromJson(noItems).content.items().isEmpty());
        QVERIFY(!ProfileSectionEntity::fromJson(noItems).content.freeText());
        QVERIFY(ProfileSectionEntity::fromJson(sectionJson("SKILLS", nullptr))
                    .content.items()
                    .isEmpty());

        // "freeText" is always written, null without one.
        QCOMPARE(
            dumpJson(ProfileSectionsRemoteDataSource::upsertBody(
                SectionType::coreValues, SectionContent({"a"}, std::nullopt),
                SectionVisibility::contacts)),
            uR"({"type":"VALUES","content":{"items":["a"],"freeText":null},"visibility":"CONTACTS"})");

        // Equality: item order matters.
        QVERIFY(SectionContent({"a", "b"}, std::nullopt) !=
                SectionContent({"b", "a"}, std::nullopt));
        // Two separately built values are equal when their contents are, free text included.
        QVERIFY(SectionContent({"a"}, QStringLiteral("x")) ==
                SectionContent({"a"}, QStringLiteral("x")));
    }

    void malformedRecordsFailTheLoad_data()
    {
        // Merged into a good record, so each row spoils exactly one thing.
        QTest::addColumn<QByteArray>("patch");
        QTest::newRow("lower-case type") << QByteArray(R"({"type":"values"})");
        // The patch goes into "content" and replaces the whole items array; the free text beside
        // it stays.
        QTest::newRow("number in items") << QByteArray(R"({"content":{"items":["a",1]}})");
        QTest::newRow("unknown visibility") << QByteArray(R"({"visibility":"FRIENDS"})");
        // In a merge patch null removes the key, so this record has no id at all.
        QTest::newRow("id missing") << QByteArray(R"({"id":null})");
        QTest::newRow("bad date") << QByteArray(R"({"updatedAt":"yesterday"})");
    }
    void malformedRecordsFailTheLoad()
    {
        QFETCH(QByteArray, patch);
        FakeSectionsRepository repo;
        Json bad = sectionJson("SKILLS", Json::array({"a"}));
        bad.merge_patch(Json::parse(patch.toStdString()));
        // A good record comes first: the load must fail as a whole and not publish the part that
        // could be read.
        repo.list = Json::array({sectionJson("LIKES", Json::array()), bad});
        ProfileSectionsBloc bloc(repo);
        StateLog log(bloc);
        bloc.add(LoadMySections{});
        // The load has already finished when add() returns, because the fake doesn't suspend.
        QCOMPARE(log.names, (QStringList{"Loading", "Error"}));
    }

    void holderSequences()
    {
        FakeSectionsRepository repo;
        repo.list = Json::array({sectionJson("SKILLS", Json::array({"a"}))});
        ProfileSectionsBloc bloc(repo);
        StateLog log(bloc);
        // Carries the number returned by upsert(), whether it was stored, and the error text, so a
        // caller can pick out its own request.
        QSignalSpy finished(&bloc, &ProfileSectionsBloc::upsertFinished);

        // Two loads of equal lists: every state is published.
        bloc.add(LoadMySections{});
        bloc.add(LoadMySections{});
        QCOMPARE(log.names, (QStringList{"Loading", "Loaded", "Loading", "Loaded"}));

        // A stored upsert reloads; a failed one only reports.
        log.names.clear();
        // The number identifies this request in upsertFinished. With a fake that answers at once,
        // the signal can arrive before the caller has the number.
        const quint64 first = bloc.upsert(SectionType::skills, SectionContent({"a"}, {}),
                                          SectionVisibility::private_);
        QCOMPARE(log.names, (QStringList{"Loading", "Loaded"}));
        repo.failUpsert = QStringLiteral("boom");
        log.names.clear();
        const quint64 second = bloc.upsert(SectionType::skills, SectionContent({"b"}, {}),
                                           SectionVisibility::private_);
        // No Loading comes first and no reload follows; the message is the thrown text, unchanged.
        QCOMPARE(log.names, (QStringList{"Error"}));
        QCOMPARE(std::get<ProfileSectionsError>(bloc.state()).message, u"boom");
        QCOMPARE(finished.size(), 2);
        QCOMPARE(finished[0], (QVariantList{first, true, QString()}));
        QCOMPARE(finished[1], (QVariantList{second, false, QStringLiteral("boom")}));
        // Two loads and the reload after the stored upsert make three; the failed upsert adds
        // none.
        QCOMPARE(repo.calls.count(QStringLiteral("GET")), 3);

        // Delete: reload on success, Error on failure.
        log.names.clear();
        bloc.add(DeleteSection{SectionType::coreValues});
        // The reload comes after the DELETE, so the new list can already lack the section.
        QCOMPARE(repo.calls.last(), u"GET");
        QVERIFY(repo.calls.contains(QStringLiteral("DELETE VALUES")));
        repo.failDelete = QStringLiteral("gone");
        bloc.add(DeleteSection{SectionType::skills});
        // The first two states belong to the delete that worked, the Error to the one that failed.
        QCOMPARE(log.names, (QStringList{"Loading", "Loaded", "Error"}));

        // The two events nothing sends end in Error without a request.
        log.names.clear();
        // Remembered so that the comparisons below can show that no request was added.
        const qsizetype calls = repo.calls.size();
        bloc.add(LoadUserSections{QStringLiteral("u2")});
        bloc.add(UpdateSectionVisibility{SectionType::skills, SectionVisibility::public_});
        // LoadUserSections goes through Loading before its Error; UpdateSectionVisibility gives an
        // Error alone.
        QCOMPARE(log.names, (QStringList{"Loading", "Error", "Error"}));
        QCOMPARE(repo.calls.size(), calls);

        // A closed holder publishes and sends nothing.
        bloc.close();
        bloc.add(LoadMySections{});
        QCOMPARE(repo.calls.size(), calls);
    }

    void preview_data()
    {
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("filled");
        QTest::addColumn<QString>("preview");
        // Three items are shown and the rest are counted: five items give "+2", followed by the
        // free text. The parts are joined by " · ".
        QTest::newRow("five and text")
            << QStringList{"a", "b", "c", "d", "e"} << u"x"_s << true << u"a, b, c · +2 · x"_s;
        QTest::newRow("three") << QStringList{"a", "b", "c"} << QString() << true << u"a, b, c"_s;
        // Spaces count as content here and are shown untrimmed. The editor trims before it stores,
        // but the record itself does not.
        QTest::newRow("spaces only") << QStringList{} << u"   "_s << true << u"   "_s;
        QTest::newRow("empty") << QStringList{} << QString() << false << QString();
    }
    void preview()
    {
        QFETCH(QStringList, items);
        QFETCH(QString, text);
        QFETCH(bool, filled);
        QFETCH(QString, preview);
        // A null QString stands for no text at all, which an empty but non-null string would not.
        const SectionContent content(items, text.isNull() ? std::nullopt : std::optional(text));
        QCOMPARE(content.isFilled(), filled);
        QCOMPARE(sectionPreview(content), preview);
    }

    void cardsShowTheFirstOfATypeAndSurviveAFailedLoad()
    {
        FakeSectionsRepository repo;
        // Two records of one type, and one that is stored but has neither items nor a non-empty
        // text.
        repo.list = Json::array({sectionJson("LIKES", Json::array({"first"})),
                                 sectionJson("LIKES", Json::array({"second"})),
                                 sectionJson("SKILLS", Json::array(), "", "PRIVATE")});
        QList<SectionType> opened;
        ProfileSectionsViewModel::Deps d;
        d.repository = &repo;
        // Notes the type before returning, so `opened` is filled as soon as openCard() comes back.
        // It captures the list by reference, so the list is declared first.
        d.openEditor = [&opened](SectionType type, std::optional<ProfileSectionEntity>,
                                 ProfileSectionsBloc *) -> QCoro::Task<bool> {
            opened << type;
            co_return false;
        };

        // Nothing loaded yet: a tap loads instead of opening an empty editor.
        repo.failLoad = QStringLiteral("offline");
        // Building the view model sends the first GET, which fails; the tap sends the second. The
        // dependencies are copied so that the next model can use them too.
        ProfileSectionsViewModel failing(d);
        failing.openCard(0);
        QVERIFY(opened.isEmpty());
        QCOMPARE(repo.calls, (QStringList{"GET", "GET"}));
        for (const QVariant &card : failing.cards())
            QVERIFY(!card.toMap().value("filled").toBool());

        repo.failLoad.clear();
        ProfileSectionsViewModel model(d);
        // Asks for the cards afresh each time, so a check after a reload doesn't see an old list.
        auto cardOf = [&model](int i) { return model.cards().at(i).toMap(); };
        // There are eight cards though only two types are stored: sections not filled in have a
        // card as well.
        QCOMPARE(model.cards().size(), 8);
        QCOMPARE(cardOf(0).value("type").toString(), u"VALUES");
        QCOMPARE(cardOf(0).value("title").toString(), u"Values");
        // The card at 6 is LIKES, and of its two records the first in the list wins.
        QCOMPARE(cardOf(6).value("preview").toString(), u"first");
        // Stored but empty: the prompt, with its visibility icon.
        QCOMPARE(cardOf(2).value("filled").toBool(), false);
        QCOMPARE(cardOf(2).value("visibilityIcon").toString(), u"lock");
        // Nothing is stored for this type, so there is no visibility to show.
        QCOMPARE(cardOf(0).value("visibilityIcon").toString(), QString());

        // A failed reload keeps the list loaded in this visit, and cards still open.
        repo.failLoad = QStringLiteral("offline");
        model.bloc().add(LoadMySections{});
        // Makes sure that the reload really failed, since the checks below would also pass after a
        // good one.
        QVERIFY(std::holds_alternative<ProfileSectionsError>(model.bloc().state()));
        QCOMPARE(cardOf(6).value("preview").toString(), u"first");
        // Opens the editor although the state is Error, because a list from this visit is still
        // held; the failing model above had none.
        model.openCard(6);
        QCOMPARE(opened, (QList<SectionType>{SectionType::likes}));
    }

    void editorStoresAsThePartSays_data()
    {
        // `stored` starts the editor on a section with tags a and b for contacts; otherwise it
        // starts on a new, empty one.
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("writes");
        // Script steps: "tag:<text>" types and adds a tag, "rm:<tag>", "vis:<n>",
        // "text:<text>", "wait:<ms>", "leave", "delete".
        QTest::newRow("trimmed tag")
            << false << u"tag:  go  "_s << QStringList{"PUT SKILLS [go] - PRIVATE"};
        // " a " trims to "a", which is already there. Nothing is sent, and the input keeps the
        // text with its spaces.
        QTest::newRow("duplicate kept in input")
            << true << u"tag: a |check-input: a "_s << QStringList{};
        // Removing a stores [b]. Removing b would leave a section with neither items nor text, and
        // that is not sent.
        QTest::newRow("remove last with empty text sends nothing")
            << true << u"rm:a|rm:b"_s << QStringList{"PUT SKILLS [b] - CONTACTS"};
        QTest::newRow("new section: visibility alone sends nothing")
            << false << u"vis:0"_s << QStringList{};
        // Index 1 is contacts, which is already set; choosing it again still sends a write each
        // time.
        QTest::newRow("same visibility stores again")
            << true << u"vis:1|vis:1"_s
            << QStringList{"PUT SKILLS [a,b] - CONTACTS", "PUT SKILLS [a,b] - CONTACTS"};
        // Each change restarts the one-second wait, so pauses of 900 ms send nothing. After "hey"
        // 999 ms are still too short, and the last millisecond sends the final text once.
        QTest::newRow("typing with pauses under a second")
            << true << u"text:h|wait:900|text:he|wait:900|text:hey|wait:999|check-none|wait:1"_s
            << QStringList{"PUT SKILLS [a,b] hey CONTACTS"};
        // Leaving after 300 ms doesn't lose the text: it is sent straight away, trimmed to "hi",
        // and not a second time.
        QTest::newRow("leaving sends at once") << true << u"text:  hi  |wait:300|leave"_s
                                               << QStringList{"PUT SKILLS [a,b] hi CONTACTS"};
        QTest::newRow("spaces only with no items")
            << false << u"text:   |wait:1000"_s << QStringList{};
        // Deleting drops the waiting text. The 2000 ms afterwards would let a leftover timer fire
        // and bring the section back.
        QTest::newRow("delete during a pending debounce")
            << true << u"text:zzz|wait:500|delete|wait:2000"_s << QStringList{"DELETE SKILLS"};
    }
    void editorStoresAsThePartSays()
    {
        QFETCH(bool, stored);
        QFETCH(QString, script);
        QFETCH(QStringList, writes);
        Editor e(stored ? std::optional(stored_({"a", "b"})) : std::nullopt);
        EditSectionScreenState &s = *e.state;
        // A new section has nothing to delete.
        QCOMPARE(s.canDelete(), stored);
        QCOMPARE(s.visibility(),
                 stored ? SectionVisibility::contacts : SectionVisibility::private_);
        for (const QString &step : script.split(u'|')) {
            // Takes everything after the first colon, spaces included. A step without a colon,
            // such as "leave", gives an empty argument.
            const QString arg = step.section(u':', 1);
            if (step.startsWith(u"tag:")) {
                s.setTagInput(arg);
                s.addTag();
            } else if (step.startsWith(u"check-input:")) {
                QCOMPARE(s.tagInput(), arg);
            } else if (step.startsWith(u"rm:")) {
                s.removeTag(arg);
            } else if (step.startsWith(u"vis:")) {
                s.changeVisibility(arg.toInt());
            } else if (step.startsWith(u"text:")) {
                s.setFreeText(arg);
            } else if (step.startsWith(u"wait:")) {
                // Timers that fall due run inside advance(), so the next step already sees their
                // effect.
                e.clock.advance(arg.toInt());
            } else if (step == u"check-none") {
                QCOMPARE(e.writes(), QStringList());
            } else if (step == u"leave") {
                s.leave();
                QCOMPARE(e.closed, (QList<bool>{false}));
            } else if (step == u"delete") {
                s.deleteSection();
                QCOMPARE(e.closed, (QList<bool>{true}));
            }
        }
        // The editor is destroyed before the comparison, so a write sent while it goes away would
        // be counted too.
        e.state.reset();
        QCOMPARE(e.writes(), writes);
    }

    void indicatorFollowsTheOutcome()
    {
        Editor e(stored_({"a"}));
        // Longer than the 500 ms mentioned below, so the answer, not that time, has to decide when
        // saving ends.
        e.repo.delayMs = 800;
        QSignalSpy notices(e.state.get(), &EditSectionScreenState::notice);
        e.state->changeVisibility(0);
        QVERIFY(e.state->saving() && !e.state->saved());
        // 500 ms passed but the service has not answered: still saving.
        e.clock.advance(600);
        QVERIFY(e.state->saving() && !e.state->saved());
        // 600 and 200 ms reach the 800 ms at which the service answers; the indicator changes to
        // the check mark.
        e.clock.advance(200);
        QVERIFY(!e.state->saving() && e.state->saved());
        // The check mark is temporary and has gone by itself within these two seconds.
        e.clock.advance(2000);
        QVERIFY(!e.state->saving() && !e.state->saved());

        // A failure: no check mark, the indicator goes off and the text is shown.
        e.repo.failUpsert = QStringLiteral("quota exceeded");
        // Set before the change, since the fake fixes its outcome at the start of the call, not
        // when the delay ends.
        e.state->changeVisibility(2);
        e.clock.advance(800);
        QVERIFY(!e.state->saving() && !e.state->saved());
        // One notice in total, so the successful save before it gave none.
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices[0][0].toString(), u"Error: quota exceeded");
        QCOMPARE(notices[0][1].toBool(), true);
    }

private:
    // Short form for a stored section without free text; the trailing underscore keeps it apart
    // from the test argument `stored`, which hides the longer helper inside
    // editorStoresAsThePartSays().
    static ProfileSectionEntity stored_(QStringList items)
    {
        return stored(std::move(items), std::nullopt);
    }
};

// As the class with Q_OBJECT lives in this .cpp, its moc output has to be included after it.
ORVEL_TEST(TstProfileSections)
#include "tst_profile_sections.moc"
