/*
 * Checks the presenter in two ways: a data table drives its amount conversion as plain text, and a
 * live QML window hosts the real sheet. In the second part a coroutine is suspended inside
 * showAndWait while qWaitFor keeps the event loop turning. The items are then found by objectName,
 * and the close button's signal lets the coroutine finish.
 */
#include "core/api/insufficient_funds_sheet.h"
#include "support/test_registry.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace orvel;

namespace {
// Searches depth first through the visual tree and returns the first match, or null. childItems is
// used because an item's visual parent need not be its QObject parent.
QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}
} // namespace

class TstInsufficientFundsSheet : public QObject
{
    Q_OBJECT
private slots:
    // Planck to micro-units: a slip of one digit shows a price a million-fold off.
    void amounts_data()
    {
        QTest::addColumn<QString>("planck");
        QTest::addColumn<QString>("micro");
        QTest::newRow("whole") << "5000000"
                               << "5";
        QTest::newRow("fraction") << "2500000"
                                  << "2.5";
        QTest::newRow("below one") << "1500"
                                   << "0.0015";
        QTest::newRow("zero") << "0"
                              << "0";
        // These 21 digits exceed what a 64-bit integer can hold, and a double would round them, so
        // the row demands exact digits on both sides of the point.
        QTest::newRow("big") << "123456789012345678901"
                             << "123456789012345.678901";
        QTest::newRow("not a number") << "n/a"
                                      << "n/a";
    }
    void amounts()
    {
        QFETCH(QString, planck);
        QFETCH(QString, micro);
        QCOMPARE(PlaceholderInsufficientFundsPresenter::planckToMicro(planck), micro);
    }

    // The sheet really loads over the root window, shows both amounts and ends the wait when
    // closed; without a window it cannot be shown.
    void showsAndCloses()
    {
        QQmlEngine engine;
        QQmlComponent windowComponent(&engine);
        windowComponent.setData("import QtQuick\nWindow { width: 400; height: 300; visible: true }",
                                QUrl());
        // The window is declared after the engine, so it is destroyed first, while its engine
        // still exists.
        std::unique_ptr<QQuickWindow> window(
            qobject_cast<QQuickWindow *>(windowComponent.create()));
        QVERIFY2(window, qPrintable(windowComponent.errorString()));

        PlaceholderInsufficientFundsPresenter none([] { return nullptr; });
        QVERIFY(!none.canShow());

        PlaceholderInsufficientFundsPresenter presenter([&] { return window.get(); });
        QVERIFY(presenter.canShow());
        bool closed = false;
        // The lambda captures nothing: the presenter and the flag come in as reference parameters
        // and are declared before the task, so they outlive it.
        auto waitForClose = [](PlaceholderInsufficientFundsPresenter &p,
                               bool &flag) -> QCoro::Task<> {
            co_await p.showAndWait({QStringLiteral("1000000"), QStringLiteral("2500000"), {}, {}});
            flag = true;
        };
        auto task = waitForClose(presenter, closed);
        QQuickItem *button = nullptr;
        QVERIFY(QTest::qWaitFor([&] {
            button = findItem(window->contentItem(), QStringLiteral("closeButton"));
            return button != nullptr;
        }));
        QQuickItem *required = findItem(window->contentItem(), QStringLiteral("requiredAmount"));
        QVERIFY(required);
        // The 2.5 comes from the second value, 2500000. The first, 1000000, would read 1, so
        // swapped fields would show here.
        QCOMPARE(required->property("text").toString(), QStringLiteral("Required: 2.5 μORV"));
        // Proves the coroutine is still waiting, so the later change of the flag must come from
        // the click.
        QVERIFY(!closed);
        QMetaObject::invokeMethod(button, "clicked");
        QVERIFY(QTest::qWaitFor([&] { return closed; }));
    }
};

ORVEL_TEST(TstInsufficientFundsSheet)
#include "tst_insufficient_funds_sheet.moc"
