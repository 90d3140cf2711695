#include "core/url_scheme/url_opener.h"
#include "qml/user_activity.h"
#include "support/test_registry.h"
#include "view_test_support.h"
#include "support/quick_find.h"

#include <QScopeGuard>
#include <climits>
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>
#include "support/qml_plugin_import.h"

ORVEL_IMPORT_QML_PLUGIN(OrvelId_ThemePlugin)
ORVEL_IMPORT_QML_PLUGIN(OrvelId_UiPlugin)
ORVEL_IMPORT_QML_PLUGIN(OrvelId_L10nPlugin)

using namespace orvel;
using orvel::test::child;
using orvel::test::showQml;

namespace {

struct ViewsRecordingOpener final : UrlOpener
{
    QList<QUrl> opened;
    bool open(const QUrl &url) override
    {
        opened << url;
        return true;
    }
};

QQuickItem *editOf(QQuickItem *linkified)
{
    return linkified->findChild<QQuickItem *>(QStringLiteral("linkifiedEdit"));
}

// Clicks the middle of the character at `index` of a LinkifiedText.
void clickAt(QQuickView &view, QQuickItem *linkified, int index)
{
    QQuickItem *edit = editOf(linkified);
    QRectF rect;
    QMetaObject::invokeMethod(edit, "positionToRectangle", Q_RETURN_ARG(QRectF, rect),
                              Q_ARG(int, index));
    const QPointF at = edit->mapToScene(rect.center() + QPointF(2, 0));
    QTest::mouseClick(&view, Qt::LeftButton, {}, at.toPoint());
}

QString shownText(QQuickItem *linkified)
{
    QQuickItem *edit = editOf(linkified);
    QString text;
    QMetaObject::invokeMethod(edit, "getText", Q_RETURN_ARG(QString, text), Q_ARG(int, 0),
                              Q_ARG(int, edit->property("length").toInt()));
    return text;
}

} // namespace

class TstUiViews : public QObject
{
    Q_OBJECT
private slots:
    // A revealed spoiler hidden again by the next click or redraw (the set not kept).
    void spoilerStaysRevealed()
    {
        auto view = showQml(R"(Item { LinkifiedText { objectName: "t"; width: 400
                                 richMarkup: true; text: "a ||secret|| b" } })");
        QVERIFY(view);
        auto *text = child(*view, "t");
        auto *model = qvariant_cast<QObject *>(text->property("model"));
        QVERIFY(model->property("revealedSpoilers").value<QList<int>>().isEmpty());
        clickAt(*view, text, 4);
        QTRY_COMPARE(model->property("revealedSpoilers").value<QList<int>>(), QList<int>{1});
        clickAt(*view, text, 4);
        clickAt(*view, text, 0);
        text->setProperty("color", QColor(Qt::red));
        QCOMPARE(model->property("revealedSpoilers").value<QList<int>>(), QList<int>{1});
        QCOMPARE(shownText(text), QStringLiteral("a secret b"));
    }

    // Markup inside a message taking effect (bold, an image load) in either mode.
    void htmlInMessageShowsAsText_data()
    {
        QTest::addColumn<QString>("message");
        QTest::newRow("plain mode") << QStringLiteral("<b>x</b> <img src=\"q.png\"> &amp;");
        QTest::newRow("with a link") << QStringLiteral("<b>x</b> <img src=q.png> see a.example");
        QTest::newRow("rich mode") << QStringLiteral("**<i>y</i>** <img src=q.png>");
    }
    void htmlInMessageShowsAsText()
    {
        QFETCH(QString, message);
        auto view = showQml(R"(Item { LinkifiedText { objectName: "t"; width: 400
                                 richMarkup: true } })");
        QVERIFY(view);
        auto *text = child(*view, "t");
        text->setProperty("text", message);
        QString expected = message;
        expected.remove(QStringLiteral("**"));
        QCOMPARE(shownText(text), expected);
    }

    // A link inside a bold run opening on a click; a link in a plain run not opening.
    void linkInBoldRunIsNotTappable()
    {
        ViewsRecordingOpener opener;
        UrlOpener::setInstance(&opener);
        auto restore = qScopeGuard([] { UrlOpener::setInstance(nullptr); });
        auto view = showQml(R"(Item { LinkifiedText { objectName: "t"; width: 460
                                 richMarkup: true; text: "**bold a.example** and b.example" } })");
        QVERIFY(view);
        auto *text = child(*view, "t");
        // "bold a.example and b.example": a.example at 5, b.example at 19.
        clickAt(*view, text, 7);
        QVERIFY(opener.opened.isEmpty());
        clickAt(*view, text, 21);
        QTRY_COMPARE(opener.opened, (QList<QUrl>{QUrl(QStringLiteral("https://b.example"))}));
    }

    // The card shown below 600 px (cramped) or missing at 600 px and wider.
    void scaffoldCardFrom600px_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("card");
        QTest::newRow("599") << 599 << false;
        QTest::newRow("600") << 600 << true;
        QTest::newRow("1024") << 1024 << true;
    }
    void scaffoldCardFrom600px()
    {
        QFETCH(int, width);
        QFETCH(bool, card);
        auto view = showQml(R"(DesktopAdaptiveScaffold {
                                   Column { objectName: "page"; AppText { text: "Sign in" } } })",
                            QSize(width, 700));
        QVERIFY(view);
        auto *cardItem = child(*view, "scaffoldCard");
        auto *page = child(*view, "page");
        QCOMPARE(cardItem->isVisible(), card);
        QVERIFY(page->isVisible());
        QCOMPARE(cardItem->isAncestorOf(page), card);
        if (!card)
            QCOMPARE(page->mapToScene(QPointF(0, 0)).x(), 16.0);
    }

    // A busy or unhandled LoadingButton still reacting to a press.
    void loadingButtonIgnoresPressWhenNotLive_data()
    {
        QTest::addColumn<bool>("loading");
        QTest::addColumn<bool>("actionable");
        QTest::addColumn<int>("presses");
        QTest::newRow("live") << false << true << 1;
        QTest::newRow("loading") << true << true << 0;
        QTest::newRow("no action") << false << false << 0;
    }
    void loadingButtonIgnoresPressWhenNotLive()
    {
        QFETCH(bool, loading);
        QFETCH(bool, actionable);
        QFETCH(int, presses);
        auto view = showQml(R"(Item { LoadingButton { objectName: "b"; width: 300
                                 label: "Continue" } })");
        QVERIFY(view);
        auto *button = child(*view, "b");
        button->setProperty("isLoading", loading);
        button->setProperty("actionable", actionable);
        QSignalSpy activated(button, SIGNAL(activated()));
        QTest::mouseClick(view.get(), Qt::LeftButton, {},
                          button->mapToScene(QPointF(150, 26)).toPoint());
        QCOMPARE(activated.count(), presses);
        QCOMPARE(button->findChild<QQuickItem *>(QStringLiteral("loadingSpinner"))->isVisible(),
                 loading);
    }

    // Keys typed while the room password dialog is still coming in stay in its field; a second
    // opening starts empty again.
    void roomPasswordKeepsEarlyTyping()
    {
        auto view = showQml(R"(Item { RoomPasswordDialog { objectName: "d" } })", {480, 480});
        QVERIFY(view);
        QObject *dialog = orvel::test::findIn(view->rootObject(), QStringLiteral("d"));
        QVERIFY(dialog);
        auto *field = qobject_cast<QQuickItem *>(orvel::test::findIn(dialog, QStringLiteral("roomPasswordField")));
        QVERIFY(field);
        for (const char *typed : {"m", ""}) {
            QMetaObject::invokeMethod(dialog, "open");
            QVERIFY(!dialog->property("opened").toBool());
            field->forceActiveFocus();
            for (const char *c = typed; *c; ++c)
                QTest::keyClick(view.get(), *c);
            QTRY_VERIFY(dialog->property("opened").toBool());
            QCOMPARE(field->property("text").toString(), QString::fromLatin1(typed));
            QVERIFY(field->hasActiveFocus());
            QMetaObject::invokeMethod(dialog, "close");
            QTRY_VERIFY(!dialog->property("visible").toBool());
        }
    }

    // Enter in a dialog's field does what the dialog offers: its default button, or the
    // field's own action when it has none (the dialog's Enter shortcut takes the key first).
    void enterInADialogField()
    {
        auto view = showQml(R"(Item {
            RoomPasswordDialog { id: room; objectName: "room"; property string got: "-"
                                 onChosen: (password) => room.got = password }
            AppDialog { id: plain; objectName: "plain"; property string got: "-"
                        contentItem: TextField { objectName: "plainField"
                                                 onAccepted: plain.got = text } } })",
                            {480, 480});
        QVERIFY(view);
        // Window shortcuts reach the active window only.
        view->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        for (const auto &[dialogName, fieldName] :
             {std::pair{"plain", "plainField"}, std::pair{"room", "roomPasswordField"}}) {
            QObject *dialog = orvel::test::findIn(view->rootObject(), QString::fromLatin1(dialogName));
            QVERIFY(dialog);
            auto *field = qobject_cast<QQuickItem *>(
                orvel::test::findIn(dialog, QString::fromLatin1(fieldName)));
            QVERIFY(field);
            QMetaObject::invokeMethod(dialog, "open");
            QTRY_VERIFY(dialog->property("opened").toBool());
            field->forceActiveFocus();
            QTest::keyClick(view.get(), 'p');
            QTest::keyClick(view.get(), Qt::Key_Return);
            QTRY_VERIFY2(dialog->property("got").toString() == u"p", dialogName);
            QMetaObject::invokeMethod(dialog, "close");
            QTRY_VERIFY(!dialog->property("visible").toBool());
        }
    }

    // A badge turned off keeping its last glow, or turned on again resuming mid-pulse.
    void pulsingBadgeResetsWhenStopped()
    {
        auto view = showQml(R"(Item { PulsingBadge { objectName: "b"; active: true
                                 Rectangle { width: 40; height: 20 } } })");
        QVERIFY(view);
        // It pulses only in the window the user works in.
        view->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        auto *badge = child(*view, "b");
        QTRY_VERIFY(badge->property("pulse").toDouble() > 0);
        badge->setProperty("active", false);
        QCOMPARE(badge->property("pulse").toDouble(), 0.0);
        badge->setProperty("active", true);
        QVERIFY(badge->property("pulse").toDouble() < 0.1);
    }

    // Letters and digits in circles (avatars, badges, the calendar's today) centred by their
    // ink, not by the text's line box: the theme's body style adds 43 % of line height below
    // the glyphs, which left avatar letters about 4 px high.
    void circleTextCentredByItsInk_data()
    {
        QTest::addColumn<QByteArray>("qml");
        QTest::newRow("avatar capital") << QByteArray(
            R"(Rectangle { objectName: "c"; x: 20; y: 20; width: 40; height: 40; radius: 20
                 color: "black"
                 CentredText { text: "W"; color: "white"; font.pixelSize: 17; font.bold: true
                               lineHeight: 1.43 } })");
        QTest::newRow("avatar Cyrillic") << QByteArray(
            R"(Rectangle { objectName: "c"; x: 20; y: 20; width: 72; height: 72; radius: 36
                 color: "black"
                 CentredText { text: "ЖК"; color: "white"; font.pixelSize: 26; font.bold: true
                               lineHeight: 1.43 } })");
        QTest::newRow("badge digits") << QByteArray(
            R"(CircleLabel { objectName: "c"; x: 20; y: 20; height: 20; text: "17"
                 color: "black"; textColor: "white"; fontSize: 12 })");
    }
    void circleTextCentredByItsInk()
    {
        QFETCH(QByteArray, qml);
        // On black, so that only the text is light (the circle's corners show the background).
        auto view = showQml("Rectangle { color: \"black\"; " + qml + " }", {200, 160});
        QVERIFY(view);
        auto *circle = child(*view, "c");
        QVERIFY(circle);
        QTRY_VERIFY(circle->height() > 0);
        const QImage shot = view->grabWindow();
        const qreal dpr = shot.devicePixelRatio();
        const QRectF box = circle->mapRectToScene(circle->boundingRect());
        // The ink: pixels of the circle that are clearly lighter than its black fill.
        int top = INT_MAX, bottom = -1;
        for (int y = int(box.top() * dpr); y < int(box.bottom() * dpr); ++y)
            for (int x = int(box.left() * dpr); x < int(box.right() * dpr); ++x)
                if (qGray(shot.pixel(x, y)) > 160) {
                    top = qMin(top, y);
                    bottom = qMax(bottom, y);
                }
        QVERIFY2(bottom >= 0, "no text drawn");
        const qreal inkMiddle = (top + bottom + 1) / 2.0 / dpr;
        QVERIFY2(qAbs(inkMiddle - box.center().y()) <= 1.0,
                 qPrintable(QStringLiteral("ink %1..%2, circle middle %3")
                                .arg(top / dpr).arg((bottom + 1) / dpr).arg(box.center().y())));
    }

    // Icons that point along the line turn round in right to left (a chevron pointing into
    // the row's end, a back arrow pointing out of the page); others keep their drawing.
    void iconsPointAlongTheLine_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("rightToLeft");
        QTest::addColumn<bool>("turned");
        QTest::newRow("chevron, right to left") << "chevron_right" << true << true;
        QTest::newRow("month back, right to left") << "chevron_left" << true << true;
        QTest::newRow("back arrow, right to left") << "arrow_back" << true << true;
        QTest::newRow("chevron, left to right") << "chevron_right" << false << false;
        QTest::newRow("settings, right to left") << "settings" << true << false;
    }
    void iconsPointAlongTheLine()
    {
        QFETCH(QString, name);
        QFETCH(bool, rightToLeft);
        QFETCH(bool, turned);
        auto view = showQml(QStringLiteral(R"(Item { LayoutMirroring.enabled: %1
                                              LayoutMirroring.childrenInherit: true
                                              Row { AppIcon { objectName: "i"; name: "%2" } } })")
                                .arg(rightToLeft ? u"true" : u"false", name)
                                .toUtf8());
        QVERIFY(view);
        auto *icon = child(*view, "i");
        QVERIFY(icon);
        // Drawn left to right, the icon's left edge lies left of its right edge on screen.
        const qreal left = icon->mapToScene(QPointF(0, 0)).x();
        const qreal right = icon->mapToScene(QPointF(icon->width(), 0)).x();
        QCOMPARE(left > right, turned);
    }

    // Nobody touching the application: a breathing badge and a focused field's cursor hold
    // still and the window renders no frame (the badge used to step four times a second);
    // the next input resumes them at once.
    void stillWhileIdle()
    {
        auto view = showQml(R"(Item { PulsingBadge { objectName: "b"; active: true
                                        Rectangle { width: 40; height: 20 } }
                                      TextInput { y: 40; width: 100; text: "abc"; focus: true } })");
        QVERIFY(view);
        view->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        UserActivity &activity = UserActivity::instance();
        const auto restore = qScopeGuard([&] { activity.setIdleDelay(UserActivity::kIdleMs); });
        auto *badge = child(*view, "b");
        const auto pulse = [badge] { return badge->property("pulse").toDouble(); };
        QTest::mouseMove(view.get(), {300, 200});
        QVERIFY(!activity.idle());
        QTRY_VERIFY(pulse() > 0);

        activity.setIdleDelay(100);
        QTRY_VERIFY(activity.idle());
        QTest::qWait(50); // the frame that was under way
        int frames = 0;
        const auto counter = connect(view.get(), &QQuickWindow::frameSwapped, this, [&frames] { ++frames; });
        const double held = pulse();
        QTest::qWait(700);
        disconnect(counter);
        QCOMPARE(frames, 0);
        QCOMPARE(pulse(), held);

        activity.setIdleDelay(UserActivity::kIdleMs);
        QTest::mouseMove(view.get(), {320, 210});
        QVERIFY(!activity.idle());
        QTRY_VERIFY(pulse() != held);
    }
};

ORVEL_TEST(TstUiViews)
#include "tst_ui_views.moc"
