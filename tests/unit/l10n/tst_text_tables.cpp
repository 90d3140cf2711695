/*
 * Checks the text tables against a JSON reference and against each other, then checks the typed
 * members that read them. The table tests walk the reference or every key of every set, gather
 * their failures in a list and assert at the end, so one run shows what differs across languages.
 * They compare maps from form name to text in which arguments stand as numbered markers, so
 * wording is checked apart from the values put in. The last two tests go through
 * lookupAppLocalizations instead and check finished texts with real arguments.
 */
#include "l10n_test_support.h"
#include "support/test_registry.h"

#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

// Joins up to 20 failure lines for one message.
QByteArray report(const QStringList &failures)
{
    // With 23 failures the message holds 20 lines and "... and 3 more"; with none it is empty.
    // UTF-8 bytes are returned because QVERIFY2 takes a C string.
    QStringList shown = failures.mid(0, 20);
    if (failures.size() > 20)
        shown << QStringLiteral("... and %1 more").arg(failures.size() - 20);
    return shown.join(u'\n').toUtf8();
}

} // namespace

class TstTextTables : public QObject
{
    Q_OBJECT
private slots:
    // A text of the reference table (English, quoted Russian, other quoted sets) that a
    // language file lost, trimmed or changed by a character, or a key with other parameters.
    void referenceTextsByteExact()
    {
        QStringList failures;
        for (const auto &[name, row] : referenceTable()["keys"].items()) {
            const QString key = toQString(name);
            const int k = l10n::keyIndex(key);
            // keyIndex gives a negative number for an unknown name, which must not reach kKeys as
            // an index.
            if (k < 0) {
                failures << QStringLiteral("%1: no such key").arg(key);
                continue;
            }
            const Json params = row.value("params", Json::array());
            const l10n::KeyInfo &info = l10n::kKeys[k];
            bool sameParams = info.paramCount == params.size();
            // The loop runs only when the counts agree and stops at the first mismatch, so
            // info.params is not read past that count. Names and types are compared by position,
            // so two swapped parameters count as a difference.
            for (size_t i = 0; sameParams && i < params.size(); ++i) {
                const bool isInt = params[i]["type"] == "int";
                sameParams = params[i]["name"] == info.params[i].name &&
                             isInt == (info.params[i].type == l10n::ParamType::Int);
            }
            if (!sameParams)
                failures << QStringLiteral("%1: parameters differ").arg(key);
            for (const auto &[lang, value] : row["texts"].items()) {
                // Both sides are maps from form to text, so a missing or extra form fails just as
                // a changed character does.
                const auto got = formsOf(tableOf(toQString(lang)), k);
                const auto want = expectedForms(value, params);
                if (got != want)
                    failures << QStringLiteral("%1 [%2]: %3 instead of %4")
                                    .arg(key, toQString(lang), got.values().join(u'|'),
                                         want.values().join(u'|'));
            }
        }
        QVERIFY2(failures.isEmpty(), report(failures));
    }

    // A key the texts declare English in other languages that shows something else there,
    // including the keys filled from another key of the same set.
    void englishKeptWhereDeclared()
    {
        QStringList failures;
        for (const auto &[name, row] : referenceTable()["keys"].items()) {
            const QString key = toQString(name);
            const int k = l10n::keyIndex(key);
            QStringList langs;
            // englishIn is either a string, meaning every language, or an array of codes; without
            // it the value is null, langs stays empty and nothing is compared.
            const Json &in = row.value("englishIn", Json());
            if (in.is_string()) {
                langs = allLanguages();
            } else if (in.is_array()) {
                for (const Json &l : in)
                    langs << toQString(l.get<std::string>());
            }
            for (const QString &lang : std::as_const(langs)) {
                // English would only be compared with itself, and a language with a text of its
                // own in the reference is held to that text by referenceTextsByteExact.
                if (lang == u"en" || row["texts"].contains(toStd(lang)))
                    continue;
                if (formsOf(tableOf(lang), k) != formsOf(tableOf(QStringLiteral("en")), k))
                    failures << QStringLiteral("%1 [%2] is not the English text").arg(key, lang);
            }
        }
        QVERIFY2(failures.isEmpty(), report(failures));
    }

    // Two keys declared to share their text drifting apart in a language (parameters compared
    // by position, so differently named ones still match).
    void declaredEqualTextsAreEqual()
    {
        QStringList failures;
        for (const Json &eq : referenceTable()["equal"]) {
            const int a = l10n::keyIndex(toQString(eq["keys"][0].get<std::string>()));
            const int b = l10n::keyIndex(toQString(eq["keys"][1].get<std::string>()));
            QStringList langs;
            // langs comes in the same two shapes, but here the string form can be narrowed by an
            // except list: all languages minus fr, say, when except holds fr.
            if (eq["langs"].is_string()) {
                langs = allLanguages();
                for (const Json &x : eq.value("except", Json::array()))
                    langs.removeAll(toQString(x.get<std::string>()));
            } else {
                for (const Json &l : eq["langs"])
                    langs << toQString(l.get<std::string>());
            }
            for (const QString &lang : std::as_const(langs)) {
                if (formsOf(tableOf(lang), a) != formsOf(tableOf(lang), b))
                    failures << QStringLiteral("%1 = %2 [%3]")
                                    .arg(l10n::kKeys[a].name, l10n::kKeys[b].name, lang);
            }
        }
        QVERIFY2(failures.isEmpty(), report(failures));
    }

    // A set without a key, a plural text without its forms (Russian: also few and many), or a
    // translation whose placeholders differ in number from the English ones.
    void everyKeyInEverySetWithEnglishPlaceholders()
    {
        const l10n::LanguageTable &en = tableOf(QStringLiteral("en"));
        // Counts markers 0 and 1 in a text. Two texts with the arguments in opposite order both
        // give {1, 1}, so a translation may reorder them but not drop or repeat one.
        const auto placeholders = [](const QString &text) {
            return QList<qsizetype>{text.count(marker(0)), text.count(marker(1))};
        };
        QStringList failures;
        // English and the 23 other languages; adding a table means raising this number by hand.
        QCOMPARE(l10n::kTableCount, 24);
        for (const QString &lang : allLanguages()) {
            const l10n::LanguageTable &table = tableOf(lang);
            for (int k = 0; k < l10n::kKeyCount; ++k) {
                const l10n::KeyInfo &info = l10n::kKeys[k];
                const auto forms = formsOf(table, k);
                // Kept in alphabetical order because it is compared with keys() as a list, order
                // included.
                QStringList want{QStringLiteral("other")};
                if (info.kind == l10n::KeyKind::Plural)
                    want = lang == u"ru" ? QStringList{"few", "many", "one", "other"}
                                         : QStringList{"one", "other"};
                if (forms.keys() != want)
                    failures << QStringLiteral("%1 [%2]: forms %3")
                                    .arg(info.name, lang, forms.keys().join(u','));
                if (info.kind == l10n::KeyKind::Fixed &&
                    forms.value(QStringLiteral("other")).isEmpty())
                    failures << QStringLiteral("%1 [%2]: empty").arg(info.name, lang);
                // The English other form is the measure for each form of each language, so a one
                // form that writes the number as a word instead of the marker fails.
                const auto english = placeholders(formsOf(en, k).value(QStringLiteral("other")));
                for (const QString &form : forms) {
                    if (placeholders(form) != english)
                        failures
                            << QStringLiteral("%1 [%2]: placeholders differ").arg(info.name, lang);
                }
            }
        }
        QVERIFY2(failures.isEmpty(), report(failures));
        // The owner's name stands twice in the prompt hint.
        const auto hint = formsOf(en, l10n::keyIndex(u"aiTwinPromptHint")).value("other");
        // The padded-name row of composition_data needs this text to take its one argument twice.
        QCOMPARE(hint.count(marker(0)), 2);
    }

    // The typed members reading another key's text than their name says.
    void typedMembersReadTheirKey()
    {
        const auto en = lookupAppLocalizations(QStringView(u"en"));
        const auto ru = lookupAppLocalizations(QStringView(u"ru"));
        const auto de = lookupAppLocalizations(QStringView(u"de"));
        QCOMPARE(en->localeName(), QStringLiteral("en"));
        QCOMPARE(en->voiceChat(), QStringLiteral("Chat"));
        QCOMPARE(ru->voiceChat(), QStringLiteral("Чат"));
        QCOMPARE(de->voiceChat(), QStringLiteral("Chat"));
        // delete and register are C++ keywords, hence the trailing underscore in these two names.
        QCOMPARE(ru->delete_(), QStringLiteral("Удалить"));
        QCOMPARE(ru->register_(), QStringLiteral("Создать аккаунт"));
        // ORVEL_MAIL_DOMAIN must expand to a string literal, since the three pieces are joined
        // while compiling.
        QCOMPARE(en->mailNoAccountTitle(),
                 QStringLiteral("Choose your @" ORVEL_MAIL_DOMAIN " address"));
        QCOMPARE(ru->mailAppPasswordCopied(), QStringLiteral("Пароль скопирован"));
        QCOMPARE(ru->pinnedCounter(2, 5), QStringLiteral("2 из 5"));
        QCOMPARE(de->pinnedCounter(2, 5), QStringLiteral("2 of 5"));
        // 3 takes the Russian few form.
        QCOMPARE(ru->analystSeamFiles(3), QStringLiteral("3 файла"));
        QCOMPARE(ru->roleChangedTo(QStringLiteral("Anna"), QStringLiteral("ADMIN")),
                 QStringLiteral("Anna теперь ADMIN"));
        // A fixed text points at the constant table, the same data on every call.
        QCOMPARE(en->voiceChat().constData(), en->voiceChat().constData());
    }

    // Integers written with grouping, native digits or a lost sign; text arguments trimmed or
    // dropped when empty.
    void composition_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("got");
        QTest::addColumn<QString>("want");
        // The texts are composed here, while the rows are built; the test slot only compares
        // stored strings.
        const auto set = [](const char *code) {
            return lookupAppLocalizations(QString::fromLatin1(code));
        };
        QTest::newRow("en negative")
            << "en" << set("en")->participantsCount(-42) << "-42 participants";
        // 2^53 + 1 has no exact double, so a detour through floating point would show
        // 9007199254740992.
        QTest::newRow("en large") << "en" << set("en")->messengerArchiveTitle(9007199254740993)
                                  << "Archive (9007199254740993)";
        QTest::newRow("en two ints")
            << "en" << set("en")->groupCallBannerSummary("Ann", 1000000) << "Group: Ann + 1000000";
        QTest::newRow("ru 1000") << "ru" << set("ru")->groupMembers(1000) << "Участники (1000)";
        // The expected text is the set's own text for 0 with that digit replaced, so no
        // translation is spelled out here. This holds while 0 and -1234567 share their wording in
        // these languages.
        for (const char *code : {"ar", "fa", "hi", "bn", "mr"}) {
            QTest::addRow("%s digits", code) << code << set(code)->participantsCount(-1234567)
                                             << set(code)->participantsCount(0).replace(
                                                    QLatin1String("0"), QLatin1String("-1234567"));
        }
        QTest::newRow("empty name") << "en" << set("en")->memberLeftGroup(QString()) << " left";
        QTest::newRow("empty time") << "en" << set("en")->callHistoryTodayTime("") << "Today, ";
        // Spaces around the name must come through in both places.
        QTest::newRow("padded name twice")
            << "en" << set("en")->aiTwinPromptHint("  Ann ")
            << "Hi, this is   Ann 's AI voice twin.   Ann  couldn't pick up right now. Tell me "
               "who's calling and what it's about — I'll pass it on.";
        QTest::newRow("ellipsis then space")
            << "en" << set("en")->chatUploading(100) << "Uploading… 100%";
        QTest::newRow("ru number last") << "ru" << set("ru")->selectedCount(3) << "Выбрано: 3";
    }
    void composition()
    {
        QFETCH(QString, lang);
        QFETCH(QString, got);
        QFETCH(QString, want);
        QCOMPARE(got, want);
        // isDigit is true for decimal digits of any script, so an Arabic-Indic or Devanagari digit
        // fails here while 0 to 9 pass.
        for (QChar c : got)
            QVERIFY2(!c.isDigit() || (c >= u'0' && c <= u'9'), qPrintable(lang));
    }
};

ORVEL_TEST(TstTextTables)
#include "tst_text_tables.moc"
