/*
 * Turns key presses that reach the shell into router moves or a request to close the top page of a
 * section, and keeps the keyboard focus where those presses can arrive. A press runs through
 * intentFor, then coversScreen, then perform. Separately, scene, visibility and window focus
 * changes lead to a queued takeFocusIfAdrift. Both paths rely on the router and shell page set
 * from outside, which are held as QPointers and so turn null when those objects are destroyed.
 */
#include "shortcut_dispatcher.h"

#include "core/router/router.h"

#include <QKeyEvent>
#include <QQuickWindow>

namespace orvel {

ShortcutDispatcher::ShortcutDispatcher(QQuickItem *parent) : QQuickItem(parent)
{
    // As a focus scope this item reports active focus while any item inside it has it, which lets
    // takeFocusIfAdrift leave a field in the shell alone.
    setFlag(ItemIsFocusScope);
}

ShortcutDispatcher::Intent ShortcutDispatcher::intentFor(int key, Qt::KeyboardModifiers modifiers)
{
    // The keypad flag is kept in the mask so that Ctrl with keypad 1 differs from plain Ctrl and
    // yields None.
    const Qt::KeyboardModifiers held =
        modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier |
                     Qt::MetaModifier | Qt::KeypadModifier);
    if (held == Qt::NoModifier)
        return key == Qt::Key_Escape ? Intent::CloseTopmostModal : Intent::None;
    if (held != Qt::ControlModifier)
        return Intent::None;
    switch (key) {
    case Qt::Key_1:
        return Intent::OpenSectionMessenger;
    case Qt::Key_2:
        return Intent::OpenSectionCalls;
    case Qt::Key_3:
        return Intent::OpenSectionAssistant;
    case Qt::Key_4:
        return Intent::OpenSectionCalendar;
    case Qt::Key_5:
        return Intent::OpenSectionWallet;
    case Qt::Key_6:
        return Intent::OpenSectionAiSettings;
    case Qt::Key_Comma:
        return Intent::OpenSettings;
    case Qt::Key_K:
        return Intent::OpenGlobalSearch;
    case Qt::Key_I:
        return Intent::ToggleChatInfoPanel;
    case Qt::Key_W:
        return Intent::CloseWindowOrPopup;
    default:
        return Intent::None;
    }
}

QString ShortcutDispatcher::locationFor(Intent intent)
{
    switch (intent) {
    case Intent::OpenSectionMessenger:
        return QStringLiteral("/dashboard/messenger");
    case Intent::OpenSectionCalls:
        return QStringLiteral("/dashboard/call-history");
    case Intent::OpenSectionAssistant:
        return QStringLiteral("/dashboard/assistant");
    case Intent::OpenSectionCalendar:
        return QStringLiteral("/dashboard/calendar");
    case Intent::OpenSectionWallet:
        return QStringLiteral("/dashboard/billing/wallet");
    case Intent::OpenSectionAiSettings:
        return QStringLiteral("/dashboard/settings/ai-toggles");
    case Intent::OpenSectionSettings:
    case Intent::OpenSettings:
        return QStringLiteral("/dashboard/settings");
    default:
        return {};
    }
}

void ShortcutDispatcher::setRouter(Router *router)
{
    if (router == m_router)
        return;
    m_router = router;
    emit routerChanged();
}

void ShortcutDispatcher::setShellPage(RoutePage *page)
{
    if (page == m_shellPage)
        return;
    m_shellPage = page;
    emit shellPageChanged();
}

bool ShortcutDispatcher::coversScreen() const
{
    // A page pushed on the root navigator above the shell has the screen, not the shell.
    return m_router && m_shellPage && m_router->rootStack()->top() == m_shellPage;
}

void ShortcutDispatcher::perform(Intent intent)
{
    if (!m_router)
        return;
    // An empty location is the sign that the intent is no navigation; the reserved intents then
    // fail the next test too and do nothing.
    const QString location = locationFor(intent);
    if (!location.isEmpty()) {
        m_router->go(location);
        return;
    }
    if (intent != Intent::CloseTopmostModal || !m_shellPage)
        return;
    // Only a page pushed on top of the section closes, and only when it allows it (or it
    // answers the request itself); a section's own page stays.
    PageStack *nested = m_shellPage->nested();
    // At depth 1 only the section's own page is there and nothing happens; at depth 2 the upper
    // page is asked to close.
    if (nested && nested->depth() > 1)
        nested->top()->requestClose();
}

void ShortcutDispatcher::keyPressEvent(QKeyEvent *event)
{
    const Intent intent = intentFor(event->key(), event->modifiers());
    // Ignoring lets the press travel on to the parent item. Without a router or shell page
    // coversScreen is false, so every press is passed on.
    if (intent == Intent::None || !coversScreen()) {
        event->ignore();
        return;
    }
    event->accept();
    perform(intent);
}

void ShortcutDispatcher::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    // The change data is a union: its window member holds a value only for a scene change, and is
    // null when the item leaves its window.
    if (change == ItemSceneChange)
        watchWindow(value.window);
    if (change == ItemSceneChange || change == ItemVisibleHasChanged)
        QMetaObject::invokeMethod(this, &ShortcutDispatcher::takeFocusIfAdrift,
                                  Qt::QueuedConnection);
}

void ShortcutDispatcher::watchWindow(QQuickWindow *window)
{
    // Drops the watch on the former window first, or its focus changes would still call back here.
    QObject::disconnect(m_focusWatch);
    if (!window)
        return;
    // Queued: focus changes come in bursts while items are moved about.
    m_focusWatch = connect(window, &QQuickWindow::activeFocusItemChanged, this,
                           &ShortcutDispatcher::takeFocusIfAdrift, Qt::QueuedConnection);
}

void ShortcutDispatcher::takeFocusIfAdrift()
{
    QQuickWindow *w = window();
    // Before a router is set the covering test is skipped, so focus can already be taken; once it
    // is set, a null shell page blocks it.
    if (!w || !isVisible() || hasActiveFocus() || (m_router && !coversScreen()))
        return;
    // Focus on the window itself or on an item around the shell belongs to nobody; focus
    // elsewhere (a dialog, a sheet, a field) is left alone.
    QQuickItem *focused = w->activeFocusItem();
    if (focused && focused != w->contentItem() && !focused->isAncestorOf(this))
        return;
    // Also gives focus to the enclosing focus scopes, which a plain setFocus would not. The focus
    // signal this raises ends at the hasActiveFocus test.
    forceActiveFocus(Qt::OtherFocusReason);
}

} // namespace orvel
