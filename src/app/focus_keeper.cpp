#include "app/focus_keeper.h"

#include "qml/keyboard_focus.h"

#include <QJSValue>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <functional>

namespace orvel {

using namespace Qt::StringLiterals;

namespace {

// A control the keyboard can be given back to.
bool usable(QQuickItem *item)
{
    return KeyboardFocus::takesFocus(item) && KeyboardFocus::isStop(item);
}

} // namespace

FocusKeeper::FocusKeeper(QQuickWindow *window) : QObject(window), m_window(window)
{
    // After the turn: Qt moves the focus again once a popup has finished closing.
    m_giveBack.setSingleShot(true);
    m_giveBack.setInterval(0);
    connect(&m_giveBack, &QTimer::timeout, this, &FocusKeeper::giveBack);
    connect(window, &QQuickWindow::activeFocusItemChanged, this, &FocusKeeper::focusChanged);
}

bool FocusKeeper::lost(QQuickItem *focused) const
{
    if (!m_window)
        return false;
    // The window's own layers (its root, an application window's content item, the popups'
    // layer) and the root view: Qt's place for a focus that no control holds.
    if (!focused || focused == m_window->contentItem() || focused->inherits("QQuickRootItem") ||
        focused->inherits("QQuickContentItem") || focused->inherits("QQuickOverlay") ||
        focused->objectName() == u"orvelIdApp" || !KeyboardFocus::takesFocus(focused))
        return true;
    // A control that went (removed, hidden) gives the focus to a container around it (a page,
    // the shell) that shows nothing; a page opened over it takes the focus itself. A page that
    // replaced the one it was in (the mail set-up gone for the mailbox) left it to a container
    // outside the new page (the shell's).
    QQuickItem *before = m_last.item;
    QQuickItem *page = currentPage();
    if (m_last.onPage && m_last.page != page && page && focused != page &&
        !page->isAncestorOf(focused) && !KeyboardFocus::isStop(focused) &&
        !KeyboardFocus::popupOf(focused))
        return true;
    if (before == focused || KeyboardFocus::isStop(focused) ||
        focused->inherits("QQuickPopupItem") || KeyboardFocus::takesFocus(before))
        return false;
    return m_last.page && m_last.page == currentPage();
}

const FocusKeeper::Opener *FocusKeeper::openerOf(const QQuickItem *popup) const
{
    for (const Opener &o : m_openers)
        if (o.popup == popup)
            return &o;
    return nullptr;
}

void FocusKeeper::focusChanged()
{
    QQuickItem *focused = m_window ? m_window->activeFocusItem() : nullptr;
    // Nowhere, or a container that took it (a page, the shell): judged after the turn, once a
    // control being destroyed is gone.
    if (lost(focused) ||
        (!KeyboardFocus::isStop(focused) && !focused->inherits("QQuickPopupItem") && m_last.item &&
         m_last.item != focused)) {
        m_giveBack.start();
        return;
    }
    remember(focused);
}

void FocusKeeper::remember(QQuickItem *focused)
{
    // The user moved the keyboard in the page of a control waiting to show again: it stays
    // where they put it.
    if (m_waiting.item && focused != m_waiting.placed && focused != m_waiting.item &&
        m_waiting.page == currentPage() && !KeyboardFocus::popupOf(focused))
        wait(nullptr, false, nullptr);
    // Qt leaves the focus on a control hidden with what holds it (a panel that goes): watched,
    // so that it moves on.
    for (const QMetaObject::Connection &c : std::as_const(m_watch))
        disconnect(c);
    m_watch = {
        connect(focused, &QQuickItem::visibleChanged, &m_giveBack, qOverload<>(&QTimer::start)),
        connect(focused, &QQuickItem::enabledChanged, &m_giveBack, qOverload<>(&QTimer::start))};

    // A popup that closed is known as closed (a sheet opened from it leads back through it);
    // one that opens again records its opener anew.
    m_openers.removeIf([](const Opener &o) { return !o.popup; });
    for (Opener &o : m_openers)
        o.closed = o.closed || !KeyboardFocus::isOpen(o.popup);
    QQuickItem *popup = KeyboardFocus::popupOf(focused);
    // Into a popup from outside it: what opened it.
    if (popup && popup != m_last.popup) {
        const Opener *known = openerOf(popup);
        if (!known || known->closed) {
            m_openers.removeIf([popup](const Opener &o) { return o.popup == popup; });
            m_openers << Opener{popup, m_last};
        }
    }
    QQuickItem *next = focused->nextItemInFocusChain(true);
    // Qt hands a closing popup's focus back to the control that had it before, as a focus
    // from nowhere: a keyboard user's ring comes back with it.
    if (m_last.popup && m_last.popup != popup && !KeyboardFocus::isOpen(m_last.popup)) {
        const Held back = openerBack(m_last);
        if (back.item == focused && back.ring && !KeyboardFocus::shows(focused)) {
            QQuickItem *page = currentPage();
            m_last = Held{focused, next != focused ? next : nullptr, popup, true, page, !!page};
            KeyboardFocus::instance().setKeyboard(true);
            QTimer::singleShot(0, this, [guard = QPointer(focused)] {
                if (guard && guard->hasActiveFocus())
                    KeyboardFocus::give(guard, true);
            });
            return;
        }
    }
    // Back on the control that held it with the ring a moment ago (a list laying its rows out
    // again gave it to a container meanwhile, and its focus scope handed it back).
    const bool ringBefore = focused == m_last.item && m_last.ring;
    QQuickItem *page = currentPage();
    m_last = Held{focused, next != focused ? next : nullptr, popup, KeyboardFocus::shows(focused),
                  page, !!page};
    KeyboardFocus::instance().setKeyboard(m_last.ring);
    // A control learns why it has the focus once it has it: read again after the turn.
    QTimer::singleShot(0, this, [this, guard = QPointer(focused), ringBefore] {
        if (!guard || m_last.item != guard || !guard->hasActiveFocus())
            return;
        // Handed back by a scope, as a focus from nowhere: the keyboard user's ring comes back
        // with it (a click that focused it keeps none).
        const QVariant reason = guard->property("focusReason");
        if (ringBefore && !KeyboardFocus::shows(guard) && reason.isValid() &&
            reason.toInt() != Qt::MouseFocusReason) {
            KeyboardFocus::give(guard, true);
            return;
        }
        m_last.ring = KeyboardFocus::shows(guard);
        KeyboardFocus::instance().setKeyboard(m_last.ring);
    });
}

QQuickItem *FocusKeeper::currentPage() const
{
    QQuickItem *page = nullptr;
    int deepest = -1;
    const std::function<void(QQuickItem *, int)> visit = [&](QQuickItem *item, int depth) {
        if (!item->isVisible() || item->inherits("QQuickOverlay"))
            return;
        if (item->inherits("QQuickStackView") && depth > deepest) {
            if (auto *current = item->property("currentItem").value<QQuickItem *>()) {
                page = current;
                deepest = depth;
            }
        }
        for (QQuickItem *child : item->childItems())
            visit(child, depth + 1);
    };
    if (m_window)
        visit(m_window->contentItem(), 0);
    return page;
}

QQuickItem *FocusKeeper::topPopup() const
{
    for (auto o = m_openers.crbegin(); o != m_openers.crend(); ++o)
        if (o->popup && !o->closed && KeyboardFocus::isOpen(o->popup))
            return o->popup;
    return nullptr;
}

FocusKeeper::Held FocusKeeper::openerBack(const Held &from) const
{
    for (Held held = from; held.popup && !KeyboardFocus::isOpen(held.popup);) {
        const Opener *opener = openerOf(held.popup);
        if (!opener)
            break;
        held = opener->from;
        if (usable(held.item))
            return held;
        // The opener went meanwhile (the sheet ended what it stood for): the stop after it.
        if (!held.item && usable(held.next))
            return Held{held.next, nullptr, held.popup, held.ring, held.page, held.onPage};
    }
    return {};
}

void FocusKeeper::wait(QQuickItem *item, bool ring, QQuickItem *page)
{
    for (const QMetaObject::Connection &c : std::as_const(m_waitWatch))
        disconnect(c);
    m_waitWatch.clear();
    m_waiting = Waiting{item, ring, page, nullptr};
    if (!item)
        return;
    // After the turn: what shows it may show the rest of its page a moment later.
    const auto later = [this] { QTimer::singleShot(0, this, &FocusKeeper::comeBack); };
    m_waitWatch = {connect(item, &QQuickItem::visibleChanged, this, later),
                   connect(item, &QQuickItem::enabledChanged, this, later)};
}

void FocusKeeper::comeBack()
{
    QQuickItem *item = m_waiting.item;
    if (!item || !usable(item) || !m_window)
        return;
    // Where it was put for the user, nowhere, or on the control itself: its page's focus scope
    // hands it back as it shows, without the ring.
    QQuickItem *focused = m_window->activeFocusItem();
    if (focused != m_waiting.placed && focused != item && !lost(focused))
        return;
    const bool ring = m_waiting.ring;
    wait(nullptr, false, nullptr);
    KeyboardFocus::give(item, ring);
}

QQuickItem *FocusKeeper::takeWaitingOpener(bool *ring)
{
    QQuickItem *found = nullptr;
    const std::function<void(QQuickItem *)> visit = [&](QQuickItem *item) {
        if (found || !item->isVisible() || item->inherits("QQuickOverlay"))
            return;
        if (item->inherits("QQuickStackView")) {
            const QJSValue waiting = item->property("waitingOpener").value<QJSValue>();
            if (auto *opener = qobject_cast<QQuickItem *>(waiting.property(u"item"_s).toQObject())) {
                found = opener;
                *ring = waiting.property(u"ring"_s).toBool();
                item->setProperty("waitingOpener", QVariant::fromValue(QJSValue(QJSValue::NullValue)));
                return;
            }
        }
        for (QQuickItem *child : item->childItems())
            visit(child);
    };
    if (m_window)
        visit(m_window->contentItem());
    return found;
}

QQuickItem *FocusKeeper::scopeOf(const Held &held) const
{
    if (held.popup && KeyboardFocus::isOpen(held.popup))
        return held.popup;
    return currentPage();
}

void FocusKeeper::giveBack()
{
    QQuickItem *focused = m_window ? m_window->activeFocusItem() : nullptr;
    if (!lost(focused)) {
        // A page that takes the keys itself, a tap beside a field: where the focus is now.
        if (focused && focused != m_last.item)
            remember(focused);
        return;
    }
    bool ring = m_last.ring;
    QQuickItem *to = nullptr;
    // Out of sight, not gone (its page shows a spinner while it reloads): it gets the keyboard
    // back when it shows again; so does the opener of a page that closed meanwhile.
    bool waitingRing = false;
    if (QQuickItem *opener = takeWaitingOpener(&waitingRing))
        wait(opener, waitingRing, currentPage());
    else if (m_last.item && !usable(m_last.item) && !m_last.popup && m_last.page == currentPage())
        wait(m_last.item, m_last.ring, m_last.page);
    // Qt moved it off a control that is still there (a popup that finished closing).
    if (usable(m_last.item)) {
        to = m_last.item;
    } else {
        // Its popup closed: the control that opened it, or what opened that one.
        const Held back = openerBack(m_last);
        to = back.item;
        ring = to ? back.ring : ring;
    }
    // It went (hidden, removed): the stop after it in the same page or popup.
    if (!to && (!m_last.popup || KeyboardFocus::isOpen(m_last.popup))) {
        QQuickItem *scope = scopeOf(m_last);
        const auto inScope = [scope](QQuickItem *item) {
            return scope && item && scope->isAncestorOf(item);
        };
        QQuickItem *next =
            inScope(m_last.item) ? m_last.item->nextItemInFocusChain(true) : m_last.next.data();
        if (usable(next) && inScope(next))
            to = next;
    }
    // Else the first control of the popup or page on top.
    QQuickItem *top = topPopup();
    if (!to)
        to = KeyboardFocus::firstStopIn(top ? top : currentPage());
    QQuickItem *page = top ? top : currentPage();
    if (m_waiting.item)
        m_waiting.placed = to ? to : page;
    if (to) {
        KeyboardFocus::give(to, ring);
    } else if (page) {
        // A page without controls still takes the keys (and the shell's shortcuts above it),
        // itself: its focus scope would hand them to the control it last held, out of sight.
        page->forceActiveFocus();
        QQuickItem *held = m_window->activeFocusItem();
        if (held && held != page && !KeyboardFocus::takesFocus(held))
            held->setFocus(false);
    }
}

} // namespace orvel
