import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import OrvelId.App
import OrvelId.Router
import OrvelId.Theme
import OrvelId.L10n
import OrvelId.Ui

// The root of the view tree: the router's pages in the language and theme of the root scope.
Item {
    id: root
    objectName: "orvelIdApp"

    required property RootScope scope
    // Free megabytes where the client writes when start-up found too few, else -1.
    property int lowDiskMegabytes: -1

    anchors.fill: parent
    LayoutMirroring.enabled: root.scope.mirrored
    LayoutMirroring.childrenInherit: true
    // Sheets, dialogs and menus stand in the window's overlay, outside this tree: it mirrors
    // with the pages.
    Binding {
        target: root.Overlay.overlay ? root.Overlay.overlay.LayoutMirroring : null
        property: "enabled"
        value: root.scope.mirrored
    }
    Binding {
        target: root.Overlay.overlay ? root.Overlay.overlay.LayoutMirroring : null
        property: "childrenInherit"
        value: true
    }
    // The colour set follows the scope's theme and blends over 200 ms when it changes.
    Material.theme: AppColors.dark ? Material.Dark : Material.Light
    Material.primary: AppColors.primary
    Material.accent: AppColors.primary
    Material.background: AppColors.background
    Material.foreground: AppColors.textPrimary

    Binding {
        target: AppColors
        property: "dark"
        value: root.scope.dark
    }
    Binding {
        target: AppColors
        property: "themeMode"
        value: root.scope.themeMode
    }

    Rectangle {
        anchors.fill: parent
        color: AppColors.background
    }

    // The page on top of the root navigator.
    readonly property RoutePage topPage: {
        const pages = root.scope.router.rootStack.pages
        return pages.length > 0 ? pages[pages.length - 1] : null
    }

    // The window is frameless: a page that is neither the shell (its title bar has the window
    // buttons) nor one with a strip of its own gets this one, so the window can always be
    // moved, minimised, maximised and closed.
    DesktopWindowChrome {
        id: rootChrome
        objectName: "rootWindowChrome"
        pageStrip: false
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        z: 1
        visible: !!root.topPage && !root.topPage.shell && WindowChromeState.pageStrips === 0
        iconColor: AppColors.textSecondary
        hoverColor: AppColors.alpha(AppColors.textPrimary, 10)
        Rectangle {
            anchors.fill: parent
            z: -1
            color: AppColors.surface
        }
    }

    RouterStackView {
        id: navigator
        objectName: "rootNavigator"
        anchors.fill: parent
        anchors.topMargin: rootChrome.visible ? rootChrome.height : 0
        pageStack: root.scope.router.rootStack
    }

    // Escape that no sheet, dialog or page took closes the top page of the root navigator
    // (the shell handles its own), by the rule of its back button.
    Keys.onEscapePressed: event => {
        if (root.topPage && !root.topPage.shell) {
            root.topPage.requestClose()
            event.accepted = true
        }
    }

    // The ring follows the focus (where it goes when a popup closes or a control goes:
    // FocusKeeper).
    Connections {
        target: root.Window.window
        function onActiveFocusItemChanged() { focusRing.follow() }
    }

    // The question before a link that is not plainly what it shows opens (LinkGate): its real
    // host and address, and Open or Cancel. One for every view that opens links.
    ConfirmDialog {
        id: linkCheck
        objectName: "linkCheck"
        title: L10n.linkCheckTitle
        confirmText: L10n.linkCheckOpen
        acceptName: "linkConfirmOpen"
        cancelName: "linkConfirmCancel"
        text: LinkGate.question
        onAccepted: LinkGate.answer(true)
        onRejected: LinkGate.answer(false)
    }
    Connections {
        target: LinkGate
        function onAsked() { linkCheck.open() }
    }

    // Messages of work that outlived its page (a change kept on the way out of an editor).
    Connections {
        target: AppNotices
        function onPosted(text, error) { SnackBar.show(root, text, error) }
    }

    // The disk is nearly full: said once at start, until the person closes it.
    AppDialog {
        id: diskNotice
        objectName: "diskNotice"
        title: L10n.diskAlmostFullTitle
        width: parent ? Math.min(parent.width - 48, 440) : 440
        contentItem: AppText {
            objectName: "diskNoticeText"
            // Laid out only while shown: a long wrapped text in a dialog not yet placed loops
            // over the dialog's height.
            text: diskNotice.visible
                  ? L10n.diskAlmostFullText(Math.max(0, root.lowDiskMegabytes)) + L10n.retranslate
                  : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppColors.textSecondary
        }
        footer: DialogActions {
            TextButton {
                id: diskNoticeOk
                objectName: "diskNoticeOk"
                text: L10n.dialogOk
                onClicked: diskNotice.close()
            }
        }
        defaultButton: diskNoticeOk
        onOpened: diskNoticeOk.forceActiveFocus(Qt.TabFocusReason)
    }
    Component.onCompleted: {
        if (root.lowDiskMegabytes >= 0)
            diskNotice.open()
    }

    // The keyboard focus made visible: a ring around the control that Tab reached (a click
    // gives none), above pages and popups alike, following it while it moves or scrolls.
    Rectangle {
        id: focusRing
        objectName: "focusRing"

        property Item target: null
        // Controls tell a keyboard focus from a click's; a plain item that takes Tab (a row
        // made clickable) is reached only by the keyboard, as a click does not focus it. Read
        // by name: the focused item may be any control. (KeyboardFocus.shows answers the same
        // for C++; read here, the binding follows a control's focus reason as it changes.)
        readonly property bool keyboardFocus: focusRing.visualFocusOf(focusRing.target)

        function visualFocusOf(item) {
            if (!item)
                return false
            const visual = item["visualFocus"]
            if (visual !== undefined)
                return visual === true
            // A list holds the focus only from the keys (ListKeys, when no row is in view).
            return (item.activeFocusOnTab === true && item["cursorPosition"] === undefined)
                || item["flickableDirection"] !== undefined
        }

        // Read through the attached Window: the compiled form of `window.activeFocusItem` on a
        // local holding the window (Qt 6.4) gave back the ring itself, so no ring ever showed.
        function follow() {
            focusRing.target = root.Window.activeFocusItem
            if (focusRing.keyboardFocus)
                focusRing.reveal(focusRing.target)
            focusRing.place()
        }
        // A stop that Tab reached out of sight is scrolled into its views, innermost first.
        function reveal(target) {
            for (let view = target.parent; view; view = view.parent) {
                if (view.contentY === undefined || view.flickableDirection === undefined)
                    continue
                const at = target.mapToItem(view, 0, 0)
                if (view.contentHeight > view.height)
                    view.contentY = focusRing.scrolledTo(view.contentY, at.y, target.height, view.height,
                                                         view.originY - view.topMargin,
                                                         view.contentHeight + view.topMargin
                                                         + view.bottomMargin)
                if (view.contentWidth > view.width)
                    view.contentX = focusRing.scrolledTo(view.contentX, at.x, target.width, view.width,
                                                         view.originX - view.leftMargin,
                                                         view.contentWidth + view.leftMargin
                                                         + view.rightMargin)
                target = view
            }
        }
        // Along one axis: the content position that brings a stop at `at` (of `size`, in the
        // view's coordinates) into a view of `span`, a margin clear of its edge, within the content
        // (from `origin`, `extent` long, the view's margins taken in). A stop in view moves nothing.
        function scrolledTo(position, at, size, span, origin, extent) {
            const margin = 12
            let to = position
            if (at < 0)
                to += at - margin
            else if (at + size > span)
                to += Math.min(at, at + size - span + margin)
            else
                return position
            return Math.max(origin, Math.min(to, origin + extent - span))
        }
        // Around the target, kept inside the window so that all four sides show.
        function place() {
            const target = focusRing.target
            if (!target || !focusRing.keyboardFocus || !focusRing.parent)
                return
            const at = target.mapToItem(focusRing.parent, 0, 0)
            const left = Math.max(1, at.x - 4)
            const top = Math.max(1, at.y - 4)
            focusRing.x = left
            focusRing.y = top
            focusRing.width = Math.min(focusRing.parent.width - 1, at.x + target.width + 4) - left
            focusRing.height = Math.min(focusRing.parent.height - 1, at.y + target.height + 4) - top
        }

        // In the window's root item, above the popups' overlay and this page alike: the
        // window's content item (an ApplicationWindow's) lies under both and would hide it.
        parent: root.Window.window ? (root.Window.window.contentItem.parent ?? root.Window.window.contentItem)
                                   : root
        z: 2000000
        visible: focusRing.keyboardFocus && focusRing.target.visible
        // Two bands, the theme's text colour outside and its background inside: whatever the
        // colour of the control and of what lies around it, one of them stands out by 3:1 or
        // more (a single band in the primary colour vanished around a blue filled button).
        color: "transparent"
        radius: 10
        border.width: 2
        border.color: AppColors.textPrimary
        onVisibleChanged: focusRing.place()
        Rectangle {
            anchors.fill: parent
            anchors.margins: 2
            color: "transparent"
            radius: 8
            border.width: 2
            border.color: AppColors.background
        }

        Connections {
            target: root.Window.window
            enabled: focusRing.visible
            function onFrameSwapped() { focusRing.place() }
        }
    }
}
