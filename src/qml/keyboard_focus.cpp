#include "qml/keyboard_focus.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QKeyEvent>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace orvel {

namespace {

// The keys a popup takes itself while it comes in (the focus is on the popup until it has
// opened), kept in order for the field that takes the keys once it is up: they go there as soon
// as the keyboard is inside the popup (after the turn, with those typed meanwhile), or are
// dropped when no field has it.
class TypedAhead : public QObject
{
public:
    explicit TypedAhead(QQuickItem *popup)
        : QObject(popup), m_popup(popup), m_window(popup->window())
    {
        setObjectName(QStringLiteral("orvelTypedAhead"));
        if (!m_window)
            return;
        m_window->installEventFilter(this);
        connect(m_window, &QQuickWindow::activeFocusItemChanged, this, &TypedAhead::focusMoved);
    }
    ~TypedAhead() override
    {
        if (m_window)
            m_window->removeEventFilter(this);
    }

    bool done() const { return m_done; }
    // Closed before it was up: what was typed meanwhile goes nowhere.
    void drop()
    {
        m_keys.clear();
        release();
    }
    // The keys kept go to the field that holds the keyboard in the popup, or nowhere.
    void release()
    {
        if (m_done)
            return;
        m_done = true;
        if (m_window)
            m_window->removeEventFilter(this);
        const std::vector<std::unique_ptr<QKeyEvent>> keys = std::move(m_keys);
        const QPointer<QQuickWindow> window = m_window;
        const QPointer<QQuickItem> popup = m_popup;
        deleteLater();
        for (const std::unique_ptr<QKeyEvent> &key : keys) {
            // The field may pass the keyboard on (Enter to the next field): each key to where
            // it is now, while that is a field of the popup.
            QQuickItem *focused = window ? window->activeFocusItem() : nullptr;
            if (!popup || !focused || !popup->isAncestorOf(focused) ||
                !focused->property("cursorPosition").isValid())
                return;
            QCoreApplication::sendEvent(window, key.get());
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_window || (event->type() != QEvent::KeyPress &&
                                    event->type() != QEvent::KeyRelease))
            return false;
        auto *k = static_cast<QKeyEvent *>(event);
        // The popup's own keys: Escape closes it, Tab goes in.
        if (k->key() == Qt::Key_Escape || k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab)
            return false;
        // Keys the popup itself holds, and those that come before the ones kept are given on.
        QQuickItem *focused = m_window->activeFocusItem();
        if (!m_popup || !focused ||
            (focused != m_popup && !(m_releasing && m_popup->isAncestorOf(focused))))
            return false;
        if (event->type() == QEvent::KeyPress) {
            m_pressed.insert(k->key());
        } else if (!m_pressed.contains(k->key())) {
            // The release of the key that opened it.
            return false;
        } else if (!k->isAutoRepeat()) {
            m_pressed.remove(k->key());
        }
        m_keys.push_back(std::unique_ptr<QKeyEvent>(static_cast<QKeyEvent *>(k->clone())));
        return true;
    }

private:
    void focusMoved()
    {
        QQuickItem *focused = m_window ? m_window->activeFocusItem() : nullptr;
        if (m_releasing || !m_popup || !focused || focused == m_popup ||
            !m_popup->isAncestorOf(focused))
            return;
        m_releasing = true;
        QTimer::singleShot(0, this, &TypedAhead::release);
    }

    QPointer<QQuickItem> m_popup;
    QPointer<QQuickWindow> m_window;
    QSet<int> m_pressed;
    std::vector<std::unique_ptr<QKeyEvent>> m_keys;
    bool m_releasing = false;
    bool m_done = false;
};

TypedAhead *typedAheadOf(QQuickItem *popup)
{
    TypedAhead *held = popup ? popup->findChild<TypedAhead *>(QStringLiteral("orvelTypedAhead"),
                                                              Qt::FindDirectChildrenOnly)
                             : nullptr;
    return held && !held->done() ? held : nullptr;
}

} // namespace

KeyboardFocus &KeyboardFocus::instance()
{
    static KeyboardFocus focus;
    return focus;
}

KeyboardFocus *KeyboardFocus::create(QQmlEngine *, QJSEngine *)
{
    KeyboardFocus *focus = &instance();
    QJSEngine::setObjectOwnership(focus, QJSEngine::CppOwnership);
    return focus;
}

void KeyboardFocus::setKeyboard(bool keyboard)
{
    if (keyboard == m_keyboard)
        return;
    m_keyboard = keyboard;
    emit keyboardChanged();
}

bool KeyboardFocus::shows(const QQuickItem *item)
{
    if (!item)
        return false;
    // Controls tell a keyboard focus from a click's.
    const QVariant visual = item->property("visualFocus");
    if (visual.isValid())
        return visual.toBool();
    // A plain item that takes Tab is reached only by the keyboard (a click does not focus it); a
    // field shows its cursor instead; a list holds the focus only from the keys (no row in view).
    return (item->activeFocusOnTab() && !item->property("cursorPosition").isValid()) ||
           item->inherits("QQuickFlickable");
}

bool KeyboardFocus::isStop(const QQuickItem *item)
{
    return item && item->activeFocusOnTab();
}

QQuickItem *KeyboardFocus::popupOf(const QQuickItem *item)
{
    for (QQuickItem *at = item ? item->parentItem() : nullptr; at; at = at->parentItem())
        if (at->inherits("QQuickPopupItem"))
            return at;
    if (item && item->inherits("QQuickPopupItem"))
        return const_cast<QQuickItem *>(item);
    return nullptr;
}

bool KeyboardFocus::takesFocus(const QQuickItem *item)
{
    if (!item || !item->window() || !item->isVisible() || !item->isEnabled())
        return false;
    const QQuickItem *popup = popupOf(item);
    return !popup || popup == item || isOpen(popup);
}

bool KeyboardFocus::isOpen(const QQuickItem *popupItem)
{
    if (!popupItem->isVisible())
        return false;
    // The popup's item stays visible while the popup slides away. Opened, or opening: Qt gives
    // an opening popup's item the focus and takes it off when the popup starts to close.
    const QObject *owner = popupItem->parent();
    if (!owner || !owner->inherits("QQuickPopup"))
        return true;
    return owner->property("opened").toBool() || popupItem->hasFocus();
}

QQuickItem *KeyboardFocus::firstStopIn(QQuickItem *scope)
{
    if (!scope)
        return nullptr;
    QQuickItem *item = scope;
    for (int guard = 0; guard < 2000; ++guard) {
        item = item->nextItemInFocusChain(true);
        if (!item || item == scope || !scope->isAncestorOf(item))
            return nullptr;
        if (isStop(item) && takesFocus(item))
            return item;
    }
    return nullptr;
}

void KeyboardFocus::enter(QQuickItem *inside, QQuickItem *preferred, bool ring)
{
    // After the turn: the popup's own handlers of `opened` may place the focus themselves; what
    // holds it now is what Qt gave it (the popup, or the control it held when it last closed).
    QQuickWindow *window = inside ? inside->window() : nullptr;
    QPointer<QQuickItem> given = window ? window->activeFocusItem() : nullptr;
    QTimer::singleShot(0, &instance(),
                       [inside = QPointer(inside), preferred = QPointer(preferred), ring, given] {
                           enterNow(inside, preferred, ring, given);
                       });
}

void KeyboardFocus::enterNow(QQuickItem *inside, QQuickItem *preferred, bool ring,
                             QQuickItem *given)
{
    if (!inside || !inside->window())
        return;
    QQuickItem *popup = popupOf(inside);
    if (!popup)
        popup = inside;
    if (!popup->isVisible())
        return;
    QQuickItem *focused = inside->window()->activeFocusItem();
    const bool within = focused && focused != popup && popup->isAncestorOf(focused);
    // Placed by the popup itself (a field, the row in use): it stays. What Qt handed back as
    // the popup opened is the control it closed on, unless the popup gave it again with the ring.
    if (within && isStop(focused) && (focused != given || shows(focused))) {
        releaseKeys(popup);
        return;
    }
    // Opened by the mouse, the popup itself keeps the focus (Enter acts on nothing unseen);
    // the first arrow or Tab goes in with the ring.
    QQuickItem *to = preferred && takesFocus(preferred) && popup->isAncestorOf(preferred)
                         ? preferred
                     : ring ? firstStopIn(popup)
                            : nullptr;
    give(to, ring);
    releaseKeys(popup);
}

void KeyboardFocus::holdKeys(QQuickItem *inside)
{
    QQuickItem *popup = popupOf(inside);
    if (popup && !typedAheadOf(popup))
        new TypedAhead(popup);
}

void KeyboardFocus::releaseKeys(QQuickItem *popup)
{
    if (TypedAhead *held = typedAheadOf(popup))
        held->release();
}

void KeyboardFocus::give(QQuickItem *item, bool ring)
{
    if (!item)
        return;
    if (item->hasActiveFocus()) {
        if (shows(item) == ring)
            return;
        // Held already, a control would not learn how the focus came this time (the ring).
        item->setFocus(false);
    }
    item->forceActiveFocus(ring ? Qt::TabFocusReason : Qt::OtherFocusReason);
}

void KeyboardFocus::forget(QQuickItem *inside)
{
    QQuickItem *popup = popupOf(inside);
    // Closed before it was up: what was typed meanwhile goes nowhere.
    if (TypedAhead *held = typedAheadOf(popup))
        held->drop();
    if (!popup || popup->isVisible())
        return;
    const std::function<void(QQuickItem *)> clear = [&](QQuickItem *item) {
        for (QQuickItem *child : item->childItems()) {
            if (child->hasFocus())
                child->setFocus(false);
            clear(child);
        }
    };
    clear(popup);
}

} // namespace orvel
