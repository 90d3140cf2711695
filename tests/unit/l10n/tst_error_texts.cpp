/*
 * Checks how a message key or a server's sentence becomes the text a user sees in English and
 * Russian. The data function builds rows of language, input and expected text, first from the
 * reference table's list of error keys and then by hand for prefixes, unknown input and edge
 * cases. One short test resolves each row and compares the result exactly.
 */
#include "core/api/error_texts.h"
#include "l10n_test_support.h"
#include "support/test_registry.h"

#include <QTest>

using namespace orvel;
using namespace orvel::test;

class TstErrorTexts : public QObject
{
    Q_OBJECT
private slots:
    // An error or success key shown raw or as another key's text, a prefix losing or keeping
    // part of its argument, or a server sentence or unknown key rewritten.
    void resolves_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        for (const char *lang : {"en", "ru"}) {
            // The expected text comes from the language's own table, so these rows check which
            // text a key leads to, not its wording. The handwritten rows below pin the wording.
            const auto set = lookupAppLocalizations(QString::fromLatin1(lang));
            // Each entry maps an error key to the name of a text key, which keyIndex turns into
            // the position that textAt takes.
            for (const auto &[key, textKey] : referenceTable()["errorKeys"].items()) {
                QTest::addRow("%s %s", lang, key.c_str())
                    << lang << toQString(key)
                    << set->textAt(l10n::keyIndex(toQString(textKey.get<std::string>())));
            }
        }
        // The key of an answer the service cut short, which it never sends: shown as its text.
        QTest::newRow("not answering") << "en"
                                       << "error.serviceNotAnswering"
                                       << "The service is not answering. Please try again later.";
        QTest::newRow("not answering ru") << "ru"
                                          << "error.serviceNotAnswering"
                                          << "Сервис не отвечает. Попробуйте позже.";
        // The client's own storage keys: the device could not drop or keep a session.
        QTest::newRow("data left, disk full ru")
            << "ru"
            << "error.signOutDataLeftDiskFull"
            << "Не удалось удалить данные с устройства: на диске нет места";
        QTest::newRow("sign-in not stored en")
            << "en"
            << "error.signInNotStored"
            << "Could not save the sign-in on this device";
        // What follows the first colon is the argument and goes into the translated sentence.
        QTest::newRow("invite") << "en"
                                << "inviteSent:ann@example.com"
                                << "Invitation sent to ann@example.com";
        QTest::newRow("invite ru") << "ru"
                                   << "inviteSent:ann@example.com"
                                   << "Приглашение отправлено на ann@example.com";
        // Only the first colon separates: the argument of "inviteSent::a:b" is ":a:b", with its
        // own colons kept.
        QTest::newRow("invite keeps colons") << "en"
                                             << "inviteSent::a:b"
                                             << "Invitation sent to :a:b";
        QTest::newRow("verification") << "en"
                                      << "verificationError:Document is blurry"
                                      << "Verification error: Document is blurry";
        // An empty argument still counts as one, so the prefix is translated and its trailing
        // space stays.
        QTest::newRow("verification empty") << "en"
                                            << "verificationError:"
                                            << "Verification error: ";
        // The argument is not trimmed. The two spaces after the colon are one from the sentence
        // and one from " x ".
        QTest::newRow("verification ru") << "ru"
                                         << "verificationError: x "
                                         << "Ошибка верификации:  x ";
        // Looking like an error key is not enough: one without a text comes back unchanged.
        QTest::newRow("unknown key") << "en"
                                     << "error.failedToLoadBalance"
                                     << "error.failedToLoadBalance";
        QTest::newRow("server sentence") << "ru"
                                         << "Пользователь не найден"
                                         << "Пользователь не найден";
        // Without its colon the word is no prefix, so it passes through like other unknown input.
        QTest::newRow("prefix without colon") << "en"
                                              << "inviteSent"
                                              << "inviteSent";
        // Keys are matched with their case, so the capital E makes this an unknown key.
        QTest::newRow("case differs") << "en"
                                      << "Error.general"
                                      << "Error.general";
        QTest::newRow("empty") << "en"
                               << ""
                               << "";
    }
    void resolves()
    {
        QFETCH(QString, lang);
        QFETCH(QString, key);
        QFETCH(QString, text);
        // The comparison is exact, so a lost blank or colon fails the row.
        QCOMPARE(resolveErrorMessage(*lookupAppLocalizations(QStringView(lang)), key), text);
    }
};

ORVEL_TEST(TstErrorTexts)
#include "tst_error_texts.moc"
