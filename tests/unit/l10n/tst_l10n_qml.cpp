#include "l10n/l10n_qml.h"
#include "l10n/localization.h"
#include "support/temp_data_dir.h"
#include "support/test_registry.h"

#include <QFile>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QMetaProperty>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QScopeGuard>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include "support/qml_plugin_import.h"

ORVEL_IMPORT_QML_PLUGIN(OrvelId_L10nPlugin)

using namespace orvel;

namespace {

// The texts a screen shows, by object name.
QMap<QString, QString> shownTexts(QQuickItem *root)
{
    QMap<QString, QString> texts;
    for (QQuickItem *item : root->findChildren<QQuickItem *>()) {
        if (!item->objectName().isEmpty() && item->property("text").isValid())
            texts.insert(item->objectName(), item->property("text").toString());
    }
    return texts;
}

} // namespace

class TstL10nQml : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }

    // A screen that keeps showing the old language after a switch at run time (properties or
    // method bindings not re-evaluated, Qt's own labels not translated); the screenshots before
    // and after are kept to look at.
    void switchesLanguageWithoutRestart()
    {
        Localization localization;
        Localization::setInstance(&localization);
        auto restore = qScopeGuard([] { Localization::setInstance(nullptr); });
        localization.setLocaleName(QStringLiteral("en"));

        QQuickView view;
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.setSource(
            QUrl::fromLocalFile(QStringLiteral(ORVEL_L10N_TEST_DATA "/language_switch.qml")));
        QCOMPARE(view.status(), QQuickView::Ready);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        const QMap<QString, QString> before = shownTexts(view.rootObject());
        QCOMPARE(before.value("fixed"), QStringLiteral("Chat"));
        QCOMPARE(before.value("withName"), QStringLiteral("Room Anna"));
        QCOMPARE(before.value("plural"), QStringLiteral("5 files"));
        QCOMPARE(before.value("code"), QStringLiteral("en"));
        QVERIFY(view.grabWindow().save(test::artifactPath(QStringLiteral("l10n_switch_en.png"))));

        localization.setLocaleName(QStringLiteral("ru"));
        QTRY_COMPARE(shownTexts(view.rootObject()).value("fixed"), QStringLiteral("Чат"));
        const QMap<QString, QString> after = shownTexts(view.rootObject());
        QVERIFY(view.grabWindow().save(test::artifactPath(QStringLiteral("l10n_switch_ru.png"))));

        QCOMPARE(after.value("settings"), QStringLiteral("Настройки"));
        QCOMPARE(after.value("withName"), QStringLiteral("Комната Anna"));
        QCOMPARE(after.value("withCount"), QStringLiteral("3 тем"));
        QCOMPARE(after.value("plural"), QStringLiteral("5 файлов"));
        QCOMPARE(after.value("code"), QStringLiteral("ru"));
        const bool qtRussian = QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) +
                                             QStringLiteral("/qt_ru.qm"));
        if (qtRussian)
            QCOMPARE(after.value("qtText"), QStringLiteral("Отмена"));
        QCOMPARE(after.keys(), before.keys());
        for (auto it = before.begin(); it != before.end(); ++it) {
            if (it.key() == u"qtText" && !qtRussian)
                continue;
            QVERIFY2(after.value(it.key()) != it.value(), qPrintable(it.key()));
        }
    }

    // Qt's own texts (the file dialog's buttons and filters) in the language chosen at start,
    // also when that is the language the client starts in; before, they stayed English until
    // the language was switched once.
    void qtTextsFollowTheFirstChoice()
    {
        if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) +
                           QStringLiteral("/qt_ru.qm")))
            QSKIP("Qt's Russian catalogue is not installed");
        Localization localization;
        QCOMPARE(localization.localeName(), u"ru"); // where it starts
        localization.setLocaleName(QStringLiteral("ru"));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), u"Отмена");
        QCOMPARE(QCoreApplication::translate("QFileDialog", "All Files (*)"), u"Все файлы (*)");
    }

    // Qt's file dialog labels its name field and filter in QML that no Qt catalogue translates:
    // our texts fill that gap, in the language switched to, and leave every other text alone.
    void qtDialogTextsWithoutACatalogue_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QByteArray>("context");
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QString>("shown");
        const auto row = [](const char *name, const char *language, const char *context,
                            const char *source, const char *shown) {
            QTest::newRow(name) << QString::fromUtf8(language) << QByteArray(context)
                                << QByteArray(source) << QString::fromUtf8(shown);
        };
        row("name field", "ru", "FileDialog", "File name", "Имя файла");
        row("filter", "ar", "FileDialog", "Filter", "نوع الملف");
        row("no Qt catalogue", "hi", "FileDialog", "File name", "फ़ाइल का नाम");
        row("other text", "ru", "FileDialog", "Unknown", "Unknown");
        row("other context", "ru", "QPlatformTheme", "File name", "File name");
    }
    void qtDialogTextsWithoutACatalogue()
    {
        QFETCH(QString, language);
        QFETCH(QByteArray, context);
        QFETCH(QByteArray, source);
        QFETCH(QString, shown);
        Localization localization;
        localization.setLocaleName(QStringLiteral("en"));
        localization.setLocaleName(language);
        QCOMPARE(QCoreApplication::translate(context, source), shown);
    }

    // Arabic mirrors the screen: the icon-led row starts at the right, text aligns right, the
    // application's layout direction follows; back in English it reads left to right again.
    // Screenshots are kept, in Arabic and in the scripts that need fonts of their own.
    void rightToLeftAndScripts()
    {
        Localization localization;
        Localization::setInstance(&localization);
        auto restore = qScopeGuard([] {
            Localization::setInstance(nullptr);
            QGuiApplication::setLayoutDirection(Qt::LeftToRight);
        });
        localization.setLocaleName(QStringLiteral("en"));
        QQuickView view;
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.setSource(
            QUrl::fromLocalFile(QStringLiteral(ORVEL_L10N_TEST_DATA "/language_switch.qml")));
        QCOMPARE(view.status(), QQuickView::Ready);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto *root = view.rootObject();
        auto *icon = root->findChild<QQuickItem *>(QStringLiteral("icon"));
        auto *settings = root->findChild<QQuickItem *>(QStringLiteral("settings"));
        QVERIFY(icon && settings);
        const auto iconX = [&] { return icon->mapToScene(QPointF(0, 0)).x(); };
        QVERIFY(iconX() < root->width() / 2);

        localization.setLocaleName(QStringLiteral("ar"));
        QCOMPARE(QGuiApplication::layoutDirection(), Qt::RightToLeft);
        QTRY_VERIFY(iconX() > root->width() / 2);
        QCOMPARE(settings->property("effectiveHorizontalAlignment").toInt(), int(Qt::AlignRight));
        QVERIFY(view.grabWindow().save(test::artifactPath(QStringLiteral("l10n_rtl_ar.png"))));

        localization.setLocaleName(QStringLiteral("en"));
        QCOMPARE(QGuiApplication::layoutDirection(), Qt::LeftToRight);
        QTRY_VERIFY(iconX() < root->width() / 2);
        QCOMPARE(settings->property("effectiveHorizontalAlignment").toInt(), int(Qt::AlignLeft));

        for (const char *code : {"hi", "bn", "pa", "ta", "zh", "ja", "ko", "fa", "ur", "te", "mr"}) {
            localization.setLocaleName(QString::fromLatin1(code));
            QTRY_COMPARE(root->findChild<QQuickItem *>(QStringLiteral("code"))->property("text").toString(),
                         QString::fromLatin1(code));
            QVERIFY(view.grabWindow().save(
                test::artifactPath(QStringLiteral("l10n_script_%1.png").arg(QLatin1String(code)))));
        }
    }

    // A property of the QML singleton wired to another key's text, or missing for a key.
    void everyFixedTextIsAProperty()
    {
        Localization localization;
        localization.setLocaleName(QStringLiteral("ru"));
        L10n &qml = localization.qml();
        int checked = 0;
        for (int k = 0; k < l10n::kKeyCount; ++k) {
            const l10n::KeyInfo &info = l10n::kKeys[k];
            if (info.kind != l10n::KeyKind::Fixed)
                continue;
            const int index = qml.metaObject()->indexOfProperty(info.name);
            QVERIFY2(index >= 0, info.name);
            const QMetaProperty property = qml.metaObject()->property(index);
            QVERIFY2(property.hasNotifySignal(), info.name);
            QCOMPARE(property.read(&qml).toString(), localization.current().textAt(k));
            ++checked;
        }
        QVERIFY(checked > 800);
        QCOMPARE(qml.property("localeName").toString(), QStringLiteral("ru"));
    }
};

ORVEL_TEST(TstL10nQml)
#include "tst_l10n_qml.moc"
