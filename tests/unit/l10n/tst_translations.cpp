/*
 * Checks the translations themselves: exact wordings, where arguments stand, texts that must
 * agree, direction control characters, and English left in other languages. The texts come
 * straight from the language tables through formsOf, with arguments still shown as markers such as
 * ⟨0⟩, so nothing here composes a finished text. Two table-driven tests state what a given
 * language must show; the other three walk the languages and compare. The last of them relies on
 * keepsEnglish, which reads the JSON reference to decide where English is intended, and on
 * hand-kept lists of words that may stay the same.
 */
#include "l10n_test_support.h"
#include "support/test_registry.h"

#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

// Every language but English: 23 codes, which together with en make the 24 tables the table test
// expects. A new language must be added here by hand, or the loops that use this list pass it by.
const QStringList kComplete{"ru", "de", "fr", "es", "it", "pt", "sk", "tr", "ar", "fa", "ur",
                            "hi", "bn", "mr", "pa", "zh", "ja", "ko", "vi", "id", "ta", "te", "ha"};
// The first eight entries of kComplete, which share several rows of fixedTexts_data.
const QStringList kFirstEight{"ru", "de", "fr", "es", "it", "pt", "sk", "tr"};

// Reads the other form with its markers in place, so for a plural key only that form is seen. An
// unknown key stops the whole program through qFatal: an empty string in its place would let two
// misspelt keys compare as equal in equalTexts.
QString textOf(const QString &lang, const QString &key)
{
    const int k = l10n::keyIndex(key);
    if (k < 0)
        qFatal("no key %s", qPrintable(key));
    return formsOf(tableOf(lang), k).value(QStringLiteral("other"));
}

QString english(const QString &key)
{
    return textOf(QStringLiteral("en"), key);
}

// Keys whose English text other languages show (declared per key in en.json, including the
// keys that take another key's text).
bool keepsEnglish(const QString &lang, const QString &key, int depth = 0)
{
    // Equal pairs point both ways, so a asks b and b asks a again. The limit ends this: the calls
    // run a, b, a, b at depths 0 to 3, and the next one returns false. Each of them then falls
    // back on its own englishIn, so a declaration on either side still reaches the caller.
    if (depth > 3)
        return false;
    // The sources are asked in a set order: the redirect map, the short list of unnamed keys, a
    // partner in the equal pairs, then the key's own englishIn. The first two return at once, so a
    // key found there is not judged by its own row. The caller takes lang from kComplete, so en
    // does not occur.
    const Json &rows = referenceTable()["keys"];
    const auto it = rows.find(toStd(key));
    // A key that takes another key's text keeps English where that key does.
    static const QMap<QString, QString> laterKeys{{"trustedDevicesRevoke", "inviteLinkRevoke"},
                                                  {"settingsAppearanceHeader", "settingsAccount"},
                                                  {"contactsMessage", "userProfileMessage"},
                                                  {"contactsCall", "userProfileCall"}};
    // contactsCall, for instance, gets the answer for userProfileCall.
    if (laterKeys.contains(key))
        return keepsEnglish(lang, laterKeys.value(key), depth + 1);
    // Texts without a key of their own in the reference, English everywhere but Russian.
    static const QStringList unnamedEnglish{"inviteLinkCopied", "inviteOpen"};
    if (unnamedEnglish.contains(key))
        return lang != u"ru";
    for (const Json &eq : referenceTable()["equal"]) {
        const QString a = toQString(eq["keys"][0].get<std::string>());
        const QString b = toQString(eq["keys"][1].get<std::string>());
        // Each side looks at the other; the extra comparison keeps a pair that names one key twice
        // from asking itself.
        if ((a == key && b != key && keepsEnglish(lang, b, depth + 1)) || (b == key && a != key && keepsEnglish(lang, a, depth + 1)))
            return true;
    }
    // Checked only after the pairs, so that a key without a row of its own can still take its
    // partner's answer.
    if (it == rows.end())
        return false;
    const Json &in = it->value("englishIn", Json());
    // A string means every language, with Russian excepted here; an array names the languages one
    // by one, and a missing entry is null and ends in false.
    if (in.is_string())
        return lang != u"ru";
    if (in.is_array())
        for (const Json &l : in)
            if (toQString(l.get<std::string>()) == lang)
                return true;
    return false;
}

} // namespace

class TstTranslations : public QObject
{
    Q_OBJECT
private slots:
    // Texts the languages must show exactly, and texts that are the English word there too.
    void fixedTexts_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text"); // "=en": the English text; ⟨0⟩ marks the argument
        // Words that coincide with English in the language. Each key becomes a row whose text is
        // "=en", so the wording is not repeated here, and a change to the English text fails the
        // row until the two agree again.
        const QList<QPair<QString, QStringList>> sameAsEnglish{
            {"ru", {"voiceRec", "email", "roleOwner", "roleAdmin", "roleOperator", "roleViewer"}},
            {"de", {"aiTwinSection", "presenceOnline", "aboutMeTags", "userProfileLinksTab"}},
            {"fr", {"calendarDescriptionHint", "calendarTypeLabel", "calendarDateLabel",
                    "calendarParticipants", "contacts", "contactsTitle", "contactRequestsTitle",
                    "profileNotes", "aboutMeTags", "aboutMeVisibilityContacts", "userProfileMessage",
                    "billingUnitMinute", "calendarInvitations", "aiTwinTimeoutValue"}},
            {"es", {"voiceRec", "errorWithMessage", "billingUnitTokens1k", "addressApartment"}},
            {"it", {"voiceRec", "voicePasswordHint", "presenceOnline", "userProfileMediaTab",
                    "aiTwinTimeoutValue"}},
            {"pt", {"voiceRec", "presenceOnline", "aboutMeTags", "userProfileLinksTab",
                    "billingUnitTokens1k", "assistantAskChat", "assistantAskApp"}},
            {"sk", {"presenceOnline", "assistantQuoteText"}},
            {"id", {"voiceRec", "aiTwinSection", "presenceOnline", "notesEdit", "userProfileMediaTab",
                    "addressApartment"}},
            {"vi", {"aiTwinSection"}},
            {"ha", {"billingUnitTokens1k", "aiTwinTimeoutValue", "addressApartment"}},
            {"zh", {"billingUnitTokens1k"}},
            {"ta", {"aiTwinBadgeOn"}},
            {"te", {"aiTwinBadgeOn"}},
        };
        // qPrintable gives a pointer into a temporary, which lasts until the end of the row's
        // expression; that is long enough, as addRow formats the name at once.
        for (const auto &[lang, keys] : sameAsEnglish)
            for (const QString &key : keys)
                QTest::addRow("%s %s", qPrintable(lang), qPrintable(key)) << lang << key << "=en";
        for (const QString &lang : kFirstEight) {
            QTest::addRow("%s voiceAudioBluetooth", qPrintable(lang)) << lang << "voiceAudioBluetooth" << "=en";
            if (lang != u"es")
                QTest::addRow("%s meshBadge", qPrintable(lang)) << lang << "meshCallTransportBadgePlain" << "=en";
            if (lang != u"ru")
                QTest::addRow("%s seamSeconds", qPrintable(lang)) << lang << "analystSeamDurationSeconds" << "=en";
        }
        for (const char *lang : {"es", "it", "pt", "sk", "tr", "ha", "id", "vi", "zh"})
            QTest::addRow("%s billingUnitToken", lang) << lang << "billingUnitToken" << "=en";
        for (const char *lang : {"ha", "id", "vi"})
            QTest::addRow("%s meshBadge", lang) << lang << "meshCallTransportBadgePlain" << "=en";
        for (const char *lang : {"ha", "vi"})
            QTest::addRow("%s seamSeconds", lang) << lang << "analystSeamDurationSeconds" << "=en";
        for (const char *lang : {"ha", "id", "ja", "vi"})
            QTest::addRow("%s voiceAudioBluetooth", lang) << lang << "voiceAudioBluetooth" << "=en";
        // Persian is left out because its version line has a wording of its own, spelled out in
        // the next row.
        for (const QString &lang : kComplete)
            if (lang != u"fa")
                QTest::addRow("%s version", qPrintable(lang)) << lang << "version" << "=en";
        // QTest reads these literals as UTF-8, so the file has to be saved in that encoding. The
        // markers must be written exactly as formsOf shows them.
        QTest::newRow("fa version") << "fa" << "version" << "Orvel ID نسخه ⟨0⟩";
        QTest::newRow("mr notesTitle") << "mr" << "notesTitle" << "नोट्स";
        QTest::newRow("ja invitation") << "ja" << "voiceInvitationSent" << "⟨0⟩に招待を送りました";
        QTest::newRow("ja fromCaller") << "ja" << "callHistoryFromCaller" << "⟨0⟩から";
        QTest::newRow("ja lastSeenToday") << "ja" << "presenceLastSeenToday" << "今日 ⟨0⟩ にオンライン";
        QTest::newRow("ja lastSeenMinutes") << "ja" << "presenceLastSeenMinutesAgo" << "⟨0⟩分前にオンライン";
        QTest::newRow("zh verifiedAt") << "zh" << "verifiedAt" << "验证时间：⟨0⟩";

        QTest::newRow("de voiceRec") << "de" << "voiceRec" << "AUF";
        QTest::newRow("de invitation") << "de" << "voiceInvitationSent" << "Einladung an ⟨0⟩ gesendet";
        QTest::newRow("de minutesAgo") << "de" << "minutesAgo" << "Vor ⟨0⟩ Min.";
        // French sets a space before the colon, which the label rows in shapes_data require too.
        QTest::newRow("fr verifiedAt") << "fr" << "verifiedAt" << "Vérifié : ⟨0⟩";
        QTest::newRow("fr apartment") << "fr" << "addressApartment" << "app. ⟨0⟩";
        QTest::newRow("it apartment") << "it" << "addressApartment" << "app. ⟨0⟩";
        QTest::newRow("tr fromCaller") << "tr" << "callHistoryFromCaller" << "⟨0⟩'den";
        QTest::newRow("it chatDialog") << "it" << "chatDialog" << "Dialogo";
        QTest::newRow("tr chatDialog") << "tr" << "chatDialog" << "Diyalog";
        QTest::newRow("ru missed call") << "ru" << "messengerMissedCall" << "Пропущенный звонок";
    }
    void fixedTexts()
    {
        QFETCH(QString, lang);
        QFETCH(QString, key);
        QFETCH(QString, text);
        // "=en" is swapped for the English text only now, so de presenceOnline is compared with
        // the English presenceOnline.
        QCOMPARE(textOf(lang, key), text == u"=en" ? english(key) : text);
    }

    // Endings and argument places each language needs ("first", "middle" or an ending).
    void shapes_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("key");
        // One of first, middle, last, "ends:" with an ending, or "label:" with the end of the
        // label. Everything after that first colon counts, spaces included: "label: : " asks for "
        // : " and "label:: " asks for ": ".
        QTest::addColumn<QString>("shape");
        QTest::newRow("de confirm") << "de" << "contactRequestConfirm" << "ends: senden?";
        QTest::newRow("fr confirm") << "fr" << "contactRequestConfirm" << "ends: ?";
        for (const char *key : {"billingRequiredLine", "billingAvailableLine", "billingPackagePurchased"}) {
            // French, and Chinese further down, have label rows of their own, one with a space
            // before the colon and one with a full-width colon; the loop after this row covers the
            // rest.
            QTest::addRow("fr %s", key) << "fr" << key << "label: : ";
            for (const QString &lang : kComplete)
                if (lang != u"fr" && lang != u"zh")
                    QTest::addRow("%s %s", qPrintable(lang), key) << lang << key << "label:: ";
        }
        QTest::newRow("de invitation") << "de" << "voiceInvitationSent" << "middle";
        QTest::newRow("de remove") << "de" << "removeMemberConfirm" << "first";
        for (const char *key : {"minutesAgo", "hoursAgo", "daysAgo"})
            for (const char *lang : {"de", "es", "fr", "sk"})
                QTest::addRow("%s %s", lang, key) << lang << key << "middle";
        for (const char *key : {"voiceInvitationSent", "callHistoryFromCaller",
                                "presenceLastSeenMinutesAgo", "presenceLastSeenOnDate",
                                "messengerDeleteChatConfirm", "inviteSent", "removeMemberConfirm",
                                "contactRequestConfirm"})
            QTest::addRow("tr %s", key) << "tr" << key << "first";
        for (const char *key : {"presenceLastSeenToday", "presenceLastSeenYesterday", "resetCodeSent"})
            QTest::addRow("tr %s", key) << "tr" << key << "middle";

        // Each entry gives one row per language, and a key comes again for each shape it takes:
        // voiceInvitationSent is first in ja, where the text is ⟨0⟩に招待を送りました, and middle in fa.
        const QList<std::tuple<const char *, const char *, QStringList>> places{
            {"voiceInvitationSent", "first", {"bn", "hi", "ja", "ko", "mr", "ta", "te", "ur"}},
            {"callHistoryFromCaller", "first", {"bn", "hi", "ja", "ko", "mr", "pa", "ta", "te", "ur"}},
            {"inviteSent", "first", {"bn", "ja", "ko", "mr", "ta", "te"}},
            {"resetCodeSent", "first", {"ko", "ta", "te"}},
            {"presenceLastSeenOnDate", "first", {"hi", "ja", "ko", "ta", "te", "ur", "zh"}},
            {"presenceLastSeenMinutesAgo", "first", {"hi", "ja", "ko", "ta", "te", "ur", "zh"}},
            {"messengerDeleteChatConfirm", "first", {"bn", "hi", "ja", "ko", "mr", "pa", "ta", "te", "ur"}},
            {"contactRequestConfirm", "first", {"bn", "hi", "ja", "ko", "mr", "pa", "ta", "te", "ur"}},
            {"removeMemberConfirm", "first", {"ta"}},
            {"billingBuyForPrice", "first", {"bn"}},
            {"voiceInvitationSent", "middle", {"fa", "pa"}},
            {"inviteSent", "middle", {"fa", "hi", "pa", "ur"}},
            {"resetCodeSent", "middle", {"bn", "fa", "hi", "ja", "mr", "pa"}},
            {"presenceLastSeenToday", "middle", {"bn", "hi", "ja", "ko", "mr", "pa", "ta", "te", "ur", "zh"}},
            {"presenceLastSeenYesterday", "middle", {"bn", "hi", "ja", "ko", "mr", "pa", "ta", "te", "ur", "zh"}},
            {"presenceLastSeenOnDate", "middle", {"pa"}},
            {"minutesAgo", "middle", {"ar"}},
            {"hoursAgo", "middle", {"ar"}},
            {"daysAgo", "middle", {"ar"}},
            {"selectedCount", "middle", {"zh"}},
            {"memberJoined", "last", {"ar"}},
            {"memberLeftGroup", "last", {"ar"}},
            {"memberWasRemoved", "last", {"ar"}},
            {"contactRequestConfirm", "ends:؟", {"ar", "fa"}},
            {"billingFeatureAiTwinLong", "ends:(AI Twin)",
             {"ar", "fa", "ur", "bn", "pa", "zh", "ja", "ko", "vi", "id", "ta", "te", "ha"}},
        };
        for (const auto &[key, shape, langs] : places)
            for (const QString &lang : langs)
                QTest::addRow("%s %s %s", qPrintable(lang), key, shape) << lang << key << shape;
        for (const char *key : {"billingRequiredLine", "billingAvailableLine", "billingPackagePurchased"})
            QTest::addRow("zh %s", key) << "zh" << key << "label:：";
    }
    void shapes()
    {
        QFETCH(QString, lang);
        QFETCH(QString, key);
        QFETCH(QString, shape);
        const QString text = textOf(lang, key);
        const QString arg = marker(0);
        if (shape == u"first") {
            QVERIFY2(text.startsWith(arg), qPrintable(text));
        } else if (shape == u"middle") {
            // Text is needed on both sides of the argument, as in the German "Vor ⟨0⟩ Min."
            QVERIFY2(text.contains(arg) && !text.startsWith(arg) && !text.endsWith(arg),
                     qPrintable(text));
        } else if (shape == u"last") {
            // A text that is nothing but the marker would end with it too, so the second test
            // rules it out.
            QVERIFY2(text.endsWith(arg) && !text.startsWith(arg), qPrintable(text));
        } else if (shape.startsWith(u"ends:")) {
            // 5 is the length of "ends:"; the German row thus asks for " senden?" with its leading
            // space.
            QVERIFY2(text.endsWith(shape.mid(5)), qPrintable(text));
        } else { // label: a fixed label ending as given, the amount, " μORV"
            const QString ending = shape.mid(6);
            // This must come first: it proves the marker is there, so indexOf below cannot give
            // -1. For "Label: ⟨0⟩ μORV" the part left of the marker is "Label: ", which ends with
            // ": ".
            QVERIFY2(text.endsWith(arg + QStringLiteral(" μORV")), qPrintable(text));
            QVERIFY2(text.left(text.indexOf(arg)).endsWith(ending), qPrintable(text));
            // " : " also ends with ": ", so the previous check alone would accept the French
            // spacing in other languages.
            QVERIFY2(ending != u": " || !text.left(text.indexOf(arg)).endsWith(u" : "), qPrintable(text));
        }
    }

    // Keys that must agree within a language.
    void equalTexts()
    {
        // Languages where the two texts must differ. The checks below use != between two booleans,
        // so they hold in both directions: a listed language fails when its texts agree, an
        // unlisted one when they do not.
        const QStringList contactsDiffer{"bn", "ha"};
        const QStringList acceptDiffers{"tr", "bn", "fa", "ha", "ja", "pa"};
        for (const QString &lang : kComplete) {
            const bool contactsEqual = textOf(lang, QStringLiteral("callHistoryContacts"))
                                       == textOf(lang, QStringLiteral("convContactsLabel"));
            QVERIFY2(contactsEqual != contactsDiffer.contains(lang), qPrintable(lang));
            const bool acceptEqual = textOf(lang, QStringLiteral("accept"))
                                     == textOf(lang, QStringLiteral("dashboardAccept"));
            QVERIFY2(acceptEqual != acceptDiffers.contains(lang), qPrintable(lang));
        }
        QCOMPARE(textOf(QStringLiteral("hi"), QStringLiteral("addressApartment")),
                 textOf(QStringLiteral("mr"), QStringLiteral("addressApartment")));
        // Plural texts with one form for every count where the language has no plural.
        for (const char *lang : {"bn", "fa", "id", "ja", "ko", "vi", "zh"}) {
            for (int k = 0; k < l10n::kKeyCount; ++k) {
                if (l10n::kKeys[k].kind != l10n::KeyKind::Plural)
                    continue;
                // Both forms still have to exist: a missing one reads as empty and would not equal
                // a filled other form.
                const auto forms = formsOf(tableOf(QString::fromLatin1(lang)), k);
                QVERIFY2(forms.value("one") == forms.value("other"),
                         qPrintable(QString::fromLatin1(lang) + u' ' + QString::fromLatin1(l10n::kKeys[k].name)));
            }
        }
    }

    // No set carries direction controls: the layout direction alone decides display.
    void noDirectionControls()
    {
        // Matches the marks U+200E, U+200F and U+061C, the embeddings and overrides U+202A to
        // U+202E and the isolates U+2066 to U+2069. The joiners U+200C and U+200D lie just
        // outside, so Persian and Indic spelling can use them. All the matched codes fit in one
        // UTF-16 unit, so looking at single QChars is enough.
        const auto isControl = [](char16_t c) {
            return c == 0x200E || c == 0x200F || c == 0x061C || (c >= 0x202A && c <= 0x202E)
                   || (c >= 0x2066 && c <= 0x2069);
        };
        // Gets one line per control character found, so the same text can appear several times.
        QStringList failures;
        for (const QString &lang : allLanguages())
            for (int k = 0; k < l10n::kKeyCount; ++k)
                for (const QString &form : formsOf(tableOf(lang), k))
                    for (const QChar c : form)
                        if (isControl(c.unicode()))
                            failures << lang + u' ' + QString::fromLatin1(l10n::kKeys[k].name);
        QVERIFY2(failures.isEmpty(), qPrintable(failures.mid(0, 20).join(u'\n')));
    }

    // A complete language that still shows English where it should have its own text: only
    // the keys declared English and words that really are the same in that language may.
    void ownTextsWhereExpected()
    {
        // Words that are the same in the language (checked by a native reader), or keys the
        // language shows in English on purpose.
        const QMap<QString, QStringList> sameWord{
            {"ru", {"voiceRec", "email", "roleOwner", "roleAdmin", "roleOperator", "roleViewer"}},
            {"de", {"aiTwinSection", "presenceOnline", "aboutMeTags", "userProfileLinksTab",
                    "channelsNameLabel", "orgName", "billingWalletTitle", "roleOperator",
                    "assistantAskChat", "assistantAskPerson", "assistantAskApp",
                    "assistantAskMeeting", "assistantQuoteText"}},
            {"fr", {"calendarDescriptionHint", "calendarTypeLabel", "calendarDateLabel",
                    "calendarParticipants", "contacts", "contactsTitle", "contactRequestsTitle",
                    "profileNotes", "aboutMeTags", "aboutMeVisibilityContacts", "userProfileMessage",
                    "billingUnitMinute", "calendarInvitations", "aiTwinTimeoutValue",
                    "voiceParticipant", "voiceAssistantLabel", "voiceTranscriptionWord", "chatContact",
                    "convDefaultContact", "messengerPollQuestion", "convContactsLabel",
                    "callHistoryContacts", "groupDescription", "channelsDescriptionLabel",
                    "analystSeamImages", "notesTitle", "assistantAskConversation",
                    "assistantAskSection", "assistantQuoteDescription", "assistantQuoteNote",
                    "assistantQuoteMessage", "fileDialogImages"}},
            {"es", {"voiceRec", "errorWithMessage", "billingUnitTokens1k", "addressApartment",
                    "voiceAudio", "error", "assistantAskChat"}},
            {"it", {"voiceRec", "voicePasswordHint", "presenceOnline", "userProfileMediaTab",
                    "aiTwinTimeoutValue", "voiceAudio", "password", "calendarPasswordLabel", "settingsAccount",
                    "settingsAppearanceHeader", "privacySectionTitle", "assistantAskChat",
                    "assistantAskApp"}},
            {"pt", {"voiceRec", "presenceOnline", "aboutMeTags", "userProfileLinksTab",
                    "billingUnitTokens1k", "assistantAskChat", "assistantAskApp"}},
            {"sk", {"presenceOnline", "assistantQuoteText"}},
            {"tr", {}},
            // Words these languages use as they are in English.
            {"vi", {"email"}},
            {"id", {"groupRoleAdmin", "roleAdmin", "roleOperator"}},
        };
        // Kept in every language: the "AI" label, the informer bot's name, the product and
        // version line, a dialog's "OK", the words the texts declare the same everywhere, and
        // the file dialog's size units, which many languages write as international symbols.
        const QStringList everywhere{"voiceAudioBluetooth", "meshCallTransportBadgePlain",
                                     "analystSeamDurationSeconds", "billingUnitToken",
                                     "aiTwinLabel", "informerBotTitle", "version", "dialogOk",
                                     "fileDialogBytes", "fileDialogKilobytes",
                                     "fileDialogMegabytes", "fileDialogGigabytes"};
        // Filled over all languages before the one assertion, as QVERIFY2 leaves the test at its
        // first failure.
        QStringList failures;
        for (const QString &lang : kComplete) {
            for (int k = 0; k < l10n::kKeyCount; ++k) {
                const QString key = QString::fromLatin1(l10n::kKeys[k].name);
                // Three ways out: English declared in the reference, a key in everywhere, or a
                // word listed for this language. A language without an entry in sameWord, such as
                // ar, gets an empty list, so only the first two are open to it.
                if (keepsEnglish(lang, key) || everywhere.contains(key)
                    || sameWord.value(lang).contains(key))
                    continue;
                // Whole maps are compared, so a text counts as English only when all its forms do.
                const auto own = formsOf(tableOf(lang), k);
                const auto en = formsOf(tableOf(QStringLiteral("en")), k);
                // Texts without letters (a number, an emoji, a marker) are the same everywhere.
                bool hasLetters = false;
                // The markers ⟨0⟩ and ⟨1⟩ hold no letters, so a text such as "⟨0⟩%" leaves this
                // false and is not reported.
                for (const QChar c : en.value(QStringLiteral("other")))
                    hasLetters = hasLetters || c.isLetter();
                if (own == en && hasLetters)
                    failures << lang + u' ' + key + QStringLiteral(": ") + en.value(QStringLiteral("other"));
            }
        }
        // With 75 failures the message shows the first 60 and ends with "(75 in all)", so the full
        // number stays visible.
        QVERIFY2(failures.isEmpty(), qPrintable(failures.mid(0, 60).join(u'\n')
                                                + QStringLiteral("\n(%1 in all)").arg(failures.size())));
    }
};

ORVEL_TEST(TstTranslations)
#include "tst_translations.moc"
