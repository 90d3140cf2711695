import QtQuick
import QtQuick.Controls
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n

// A message-like text, selectable, with tappable links and (when asked for) mentions and chat
// markup. A link to the service's own web host opens inside the client; any other in the
// browser through LinkGate (after a question when it is not plainly what it shows). Every
// piece of the text is shown as the characters it is, save the bidirectional controls of links.
Item {
    id: view

    property string text
    property font font: Qt.font({ family: "Inter", pixelSize: 15 })
    property color color: AppColors.textPrimary
    property color linkColor: "#2196F3"
    // Mentions are found only with a colour for them.
    property color mentionColor: "transparent"
    // Whether a tapped mention is handed to mentionTapped (with a hand pointer over it).
    property bool mentionsTappable: false
    property bool richMarkup: false
    // Whether a mouse drag over the text selects it; off where a drag means something else.
    // Then a double click selects the word under it and makes the text selectable until it
    // loses the focus.
    property bool selectable: true
    property bool selecting: false
    // Whether a right click opens the text's own copy menu; off inside views whose right click
    // opens a menu of their own (a message bubble's actions).
    property bool copyMenu: true
    // Where in-app links go; found from the page around the view when not set.
    property var router: null
    readonly property alias edit: edit
    readonly property alias model: model
    signal mentionTapped(string handle)

    function findRouter() {
        if (view.router)
            return view.router
        for (let p = view.parent; p; p = p.parent) {
            if (p.routePage && p.routePage.router)
                return p.routePage.router
        }
        return null
    }

    implicitWidth: edit.implicitWidth
    implicitHeight: edit.implicitHeight

    LinkifiedTextModel {
        id: model
        text: view.text
        color: view.color
        linkColor: view.linkColor
        mentionColor: view.mentionColor
        detectMentions: view.mentionColor.a > 0
        mentionsTappable: view.mentionsTappable
        richMarkup: view.richMarkup
        pixelSize: view.font.pixelSize
        onMentionTapped: (handle) => view.mentionTapped(handle)
    }

    TextEdit {
        id: edit
        objectName: "linkifiedEdit"
        width: view.width
        readOnly: true
        selectByMouse: view.selectable || view.selecting
        wrapMode: TextEdit.Wrap
        color: view.color
        font: view.font
        selectionColor: AppColors.alpha(AppColors.primary, 40)
        selectedTextColor: view.color
        // Set together: a format switch bound separately re-reads the text mid-update.
        function refresh() {
            edit.textFormat = model.plain ? TextEdit.PlainText : TextEdit.RichText
            edit.text = model.plain ? model.text : model.html
        }
        Component.onCompleted: refresh()
        Connections {
            target: model
            function onContentChanged() { edit.refresh() }
        }
        onLinkActivated: (link) => model.activate(link, view.findRouter())

        HoverHandler {
            cursorShape: model.isTappable(edit.hoveredLink) ? Qt.PointingHandCursor
                                                            : Qt.IBeamCursor
        }
        TapHandler {
            acceptedButtons: Qt.RightButton
            enabled: view.copyMenu
            onTapped: {
                if (!view.contextMenu)
                    view.contextMenu = menuView.createObject(view, {target: edit})
                view.contextMenu.popup()
            }
        }
        TapHandler {
            acceptedButtons: Qt.LeftButton
            enabled: !view.selectable && !view.selecting
            // After the taps of the views around on this release (which may take the focus).
            onDoubleTapped: (point) => {
                const at = point.position
                Qt.callLater(() => {
                    view.selecting = true
                    edit.forceActiveFocus()
                    edit.cursorPosition = edit.positionAt(at.x, at.y)
                    edit.selectWord()
                })
            }
        }
        onActiveFocusChanged: {
            if (!edit.activeFocus && view.selecting) {
                view.selecting = false
                edit.deselect()
            }
        }
    }
    // Made on the first right click: a list shows many texts and few ever open it.
    property Menu contextMenu: null
    Component {
        id: menuView
        Menu {
            id: menu
            required property TextEdit target
            MenuItem {
                text: L10n.callHistoryCopy
                enabled: menu.target.selectedText.length > 0
                onTriggered: menu.target.copy()
            }
            MenuItem {
                text: L10n.selectAll
                onTriggered: menu.target.selectAll()
            }
        }
    }
}
