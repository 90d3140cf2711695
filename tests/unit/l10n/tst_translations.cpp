#include "l10n_test_support.h"
#include "support/test_registry.h"

#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

const QStringList kComplete{"ru", "de", "fr", "es", "it", "pt", "sk", "tr"};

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
    if (depth > 3)
        return false;
    const Json &rows = referenceTable()["keys"];
    const auto it = rows.find(toStd(key));
    // A key that takes another key's text keeps English where that key does.
    static const QMap<QString, QString> laterKeys{{"trustedDevicesRevoke", "inviteLinkRevoke"},
                                                  {"settingsAppearanceHeader", "settingsAccount"}};
    if (laterKeys.contains(key))
        return keepsEnglish(lang, laterKeys.value(key), depth + 1);
    for (const Json &eq : referenceTable()["equal"]) {
        const QString a = toQString(eq["keys"][0].get<std::string>());
        const QString b = toQString(eq["keys"][1].get<std::string>());
        if ((a == key && b != key && keepsEnglish(lang, b, depth + 1)) || (b == key && a != key && keepsEnglish(lang, a, depth + 1)))
            return true;
    }
    if (it == rows.end())
        return false;
    const Json &in = it->value("englishIn", Json());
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
                    "billingUnitTokens1k"}},
            {"sk", {"presenceOnline"}},
        };
        for (const auto &[lang, keys] : sameAsEnglish)
            for (const QString &key : keys)
                QTest::addRow("%s %s", qPrintable(lang), qPrintable(key)) << lang << key << "=en";
        for (const QString &lang : kComplete) {
            QTest::addRow("%s voiceAudioBluetooth", qPrintable(lang)) << lang << "voiceAudioBluetooth" << "=en";
            if (lang != u"es")
                QTest::addRow("%s meshBadge", qPrintable(lang)) << lang << "meshCallTransportBadgePlain" << "=en";
            if (lang != u"ru")
                QTest::addRow("%s seamSeconds", qPrintable(lang)) << lang << "analystSeamDurationSeconds" << "=en";
        }
        for (const char *lang : {"es", "it", "pt", "sk", "tr"})
            QTest::addRow("%s billingUnitToken", lang) << lang << "billingUnitToken" << "=en";

        QTest::newRow("de voiceRec") << "de" << "voiceRec" << "AUF";
        QTest::newRow("de invitation") << "de" << "voiceInvitationSent" << "Einladung an ⟨0⟩ gesendet";
        QTest::newRow("de minutesAgo") << "de" << "minutesAgo" << "Vor ⟨0⟩ Min.";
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
        QCOMPARE(textOf(lang, key), text == u"=en" ? english(key) : text);
    }

    // Endings and argument places each language needs ("first", "middle" or an ending).
    void shapes_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("shape");
        QTest::newRow("de confirm") << "de" << "contactRequestConfirm" << "ends: senden?";
        QTest::newRow("fr confirm") << "fr" << "contactRequestConfirm" << "ends: ?";
        for (const char *key : {"billingRequiredLine", "billingAvailableLine", "billingPackagePurchased"}) {
            QTest::addRow("fr %s", key) << "fr" << key << "label: : ";
            for (const QString &lang : kComplete)
                if (lang != u"fr")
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
            QVERIFY2(text.contains(arg) && !text.startsWith(arg) && !text.endsWith(arg),
                     qPrintable(text));
        } else if (shape.startsWith(u"ends:")) {
            QVERIFY2(text.endsWith(shape.mid(5)), qPrintable(text));
        } else { // label: a fixed label ending as given, the amount, " μORV"
            const QString ending = shape.mid(6);
            QVERIFY2(text.endsWith(arg + QStringLiteral(" μORV")), qPrintable(text));
            QVERIFY2(text.left(text.indexOf(arg)).endsWith(ending), qPrintable(text));
            QVERIFY2(ending != u": " || !text.left(text.indexOf(arg)).endsWith(u" : "), qPrintable(text));
        }
    }

    // Keys that must agree within a language.
    void equalTexts()
    {
        for (const QString &lang : kComplete) {
            QCOMPARE(textOf(lang, QStringLiteral("callHistoryContacts")),
                     textOf(lang, QStringLiteral("convContactsLabel")));
            if (lang != u"tr")
                QCOMPARE(textOf(lang, QStringLiteral("accept")), textOf(lang, QStringLiteral("dashboardAccept")));
        }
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
                    "channelsNameLabel", "orgName", "billingWalletTitle", "roleOperator"}},
            {"fr", {"calendarDescriptionHint", "calendarTypeLabel", "calendarDateLabel",
                    "calendarParticipants", "contacts", "contactsTitle", "contactRequestsTitle",
                    "profileNotes", "aboutMeTags", "aboutMeVisibilityContacts", "userProfileMessage",
                    "billingUnitMinute", "calendarInvitations", "aiTwinTimeoutValue",
                    "voiceParticipant", "voiceAssistantLabel", "voiceTranscriptionWord", "chatContact",
                    "convDefaultContact", "messengerPollQuestion", "convContactsLabel",
                    "callHistoryContacts", "groupDescription", "channelsDescriptionLabel",
                    "analystSeamImages", "notesTitle"}},
            {"es", {"voiceRec", "errorWithMessage", "billingUnitTokens1k", "addressApartment",
                    "voiceAudio", "error"}},
            {"it", {"voiceRec", "voicePasswordHint", "presenceOnline", "userProfileMediaTab",
                    "aiTwinTimeoutValue", "voiceAudio", "password", "settingsAccount",
                    "settingsAppearanceHeader", "privacySectionTitle"}},
            {"pt", {"voiceRec", "presenceOnline", "aboutMeTags", "userProfileLinksTab",
                    "billingUnitTokens1k"}},
            {"sk", {"presenceOnline"}},
            {"tr", {}},
        };
        // Kept in every language: the "AI" label, the informer bot's name, the product and
        // version line, and the words the texts declare the same everywhere.
        const QStringList everywhere{"voiceAudioBluetooth", "meshCallTransportBadgePlain",
                                     "analystSeamDurationSeconds", "billingUnitToken",
                                     "aiTwinLabel", "informerBotTitle", "version"};
        QStringList failures;
        for (const QString &lang : kComplete) {
            for (int k = 0; k < l10n::kKeyCount; ++k) {
                const QString key = QString::fromLatin1(l10n::kKeys[k].name);
                if (keepsEnglish(lang, key) || everywhere.contains(key)
                    || sameWord.value(lang).contains(key))
                    continue;
                const auto own = formsOf(tableOf(lang), k);
                const auto en = formsOf(tableOf(QStringLiteral("en")), k);
                // Texts without letters (a number, an emoji, a marker) are the same everywhere.
                bool hasLetters = false;
                for (const QChar c : en.value(QStringLiteral("other")))
                    hasLetters = hasLetters || c.isLetter();
                if (own == en && hasLetters)
                    failures << lang + u' ' + key + QStringLiteral(": ") + en.value(QStringLiteral("other"));
            }
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.mid(0, 60).join(u'\n')
                                                + QStringLiteral("\n(%1 in all)").arg(failures.size())));
    }
};

ORVEL_TEST(TstTranslations)
#include "tst_translations.moc"
