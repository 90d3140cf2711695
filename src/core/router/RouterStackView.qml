import QtQuick
import QtQuick.Controls
import OrvelId.Router

// A navigator's pages as a StackView: the pages both have in common stay, the rest are
// replaced. Page items get their page as `routePage` and, when the route made one, their
// view-model as the required property `viewModel`. A page closed over another gives the
// keyboard back to the control of that page that opened it.
StackView {
    id: view

    property PageStack pageStack
    // For each page under the top one: the control that had the keyboard when a page was
    // opened over it, and whether its focus showed as a keyboard user's.
    property var openers: []
    // The opener of a page just closed that was out of sight then (its page reloading what it
    // shows): the window's focus keeper gives it the keyboard once it shows again.
    property var waitingOpener: null

    function holds(scope, item) {
        for (let at = item; at; at = at.parent)
            if (at === scope)
                return true
        return false
    }
    // The window's ring shows around it: a control Tab focused, or a plain item only Tab
    // reaches (the same rule as the ring's own).
    function showsFocus(item) {
        const visual = item["visualFocus"]
        if (visual !== undefined)
            return visual === true
        return item.activeFocusOnTab === true && item["cursorPosition"] === undefined
    }

    function sync() {
        const pages = view.pageStack ? view.pageStack.pages : []
        let keep = 0
        while (keep < view.depth && keep < pages.length) {
            const item = view.get(keep, StackView.DontLoad)
            if (!item || item.routePage !== pages[keep])
                break
            ++keep
        }
        const focused = view.Window.activeFocusItem
        const top = view.currentItem
        const focusInTop = !!focused && !!top && view.holds(top, focused)
        // Opened over the page on top: remember its control.
        if (keep === view.depth && pages.length > keep && focusInTop)
            view.openers[keep - 1] = { item: focused, ring: view.showsFocus(focused) }
        // Only closed: the page under comes back, with its control.
        const back = keep > 0 && keep < view.depth && keep === pages.length
                     ? view.openers[keep - 1] : undefined
        if (keep < view.depth)
            view.openers.length = Math.min(view.openers.length, Math.max(0, keep - 1))
        if (keep === 0)
            view.clear(StackView.Immediate)
        else if (keep < view.depth)
            view.pop(view.get(keep - 1, StackView.DontLoad), StackView.Immediate)
        for (let i = keep; i < pages.length; ++i) {
            const page = pages[i]
            const properties = { routePage: page }
            if (page.viewModel)
                properties.viewModel = page.viewModel
            view.push(page.component, properties, StackView.Immediate)
        }
        // Where the keyboard was in the page closed, or nowhere (a container outside the pages
        // and popups: what Qt gives the focus to when the control holding it went with its
        // page): back to its opener when that is still there (else the window's focus keeper
        // finds the page's first control).
        const nowhere = !focused || !focused.visible || focused === view
                        || (!focused.activeFocusOnTab && !view.holds(view, focused)
                            && !view.holds(view.Overlay.overlay, focused))
        const opener = back && (focusInTop || nowhere) && back.item
                       && view.holds(view.currentItem, back.item) ? back : null
        view.waitingOpener = null
        if (opener && (opener.item.visible !== true || opener.item.enabled !== true)) {
            // Out of sight for now (its page reloading what it shows).
            view.waitingOpener = opener
        } else if (opener) {
            // The page's focus scope may have handed it back already, as a focus from nowhere
            // (no ring): given again, it tells how it came.
            if (opener.item.activeFocus)
                opener.item.focus = false
            opener.item.forceActiveFocus(opener.ring ? Qt.TabFocusReason : Qt.OtherFocusReason)
        }
    }

    Connections {
        target: view.pageStack
        function onPagesChanged() { view.sync() }
    }
    onPageStackChanged: sync()
    Component.onCompleted: sync()
}
