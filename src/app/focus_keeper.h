#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QQuickItem;
class QQuickWindow;

namespace orvel {

// Never leaves the keyboard focus nowhere. When a sheet, dialog or menu closes, the focus goes
// back to the control that opened it; when the focused control goes (hidden, removed), to the
// stop after it, else to the first control of the sheet or page on top. A keyboard user keeps
// the ring on the way. Qt hands a closing popup's focus to the window's root, where no page
// sees the keys and the next Tab starts at the window's buttons.
// A control that only went out of sight (its page reloading what it shows), or an opener a
// closed page could not go back to for that reason (a navigator's `waitingOpener`), gets the
// keyboard back once it is there again, unless the user has moved it in that page meanwhile.
class FocusKeeper : public QObject
{
    Q_OBJECT
public:
    explicit FocusKeeper(QQuickWindow *window);

private:
    struct Held
    {
        QPointer<QQuickItem> item;
        QPointer<QQuickItem> next;  // the stop after it when it took the focus
        QPointer<QQuickItem> popup; // the popup's item holding it
        bool ring = false;          // its focus showed as a keyboard focus
        QPointer<QQuickItem> page;  // the page on top then
        bool onPage = false;        // there was a page on top (gone since: it was replaced)
    };
    struct Opener
    {
        QPointer<QQuickItem> popup;
        Held from;
        bool closed = false; // closed since (its items are no longer where the focus goes)
    };

    void focusChanged();
    // The focus is on a control or page a person can see: where it is, and what opened its
    // popup when it went into one.
    void remember(QQuickItem *focused);
    void giveBack();
    // Nowhere a person can see or use: the window's root, the popups' layer, a hidden item, or
    // the container that Qt gave the focus to when the focused control went.
    bool lost(QQuickItem *focused) const;
    const Opener *openerOf(const QQuickItem *popup) const;
    // The page on top: the current page of the innermost navigator shown.
    QQuickItem *currentPage() const;
    // The last popup the keyboard went into that is still open.
    QQuickItem *topPopup() const;
    // Out of a popup that closed: the control that opened it (or, when that went, the stop
    // after it), or what opened that popup, as it was then; none when nothing of it is left.
    Held openerBack(const Held &from) const;
    // Where `held` lies: its open popup, else the page on top.
    QQuickItem *scopeOf(const Held &held) const;

    // A control out of sight that gets the keyboard back when it shows again: while the focus
    // stays where it was put for the user (`placed`) or goes to another page.
    struct Waiting
    {
        QPointer<QQuickItem> item;
        bool ring = false;
        QPointer<QQuickItem> page;
        QPointer<QQuickItem> placed;
    };
    void wait(QQuickItem *item, bool ring, QQuickItem *page);
    void comeBack();
    // What a navigator could not give back to as its page closed: its opener, out of sight
    // (taken: the navigator forgets it).
    QQuickItem *takeWaitingOpener(bool *ring);

    QPointer<QQuickWindow> m_window;
    Waiting m_waiting;
    QList<QMetaObject::Connection> m_waitWatch;
    Held m_last;
    QList<Opener> m_openers;
    QList<QMetaObject::Connection> m_watch;
    QTimer m_giveBack;
};

} // namespace orvel
