import QtQuick
import QtQuick.Controls
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n

// The arrow that leaves a sign-in screen, with the toolkit's "Back" tooltip.
ToolButton {
    id: button

    implicitWidth: 40
    implicitHeight: 40
    hoverEnabled: true
    ToolTip.visible: button.hovered
    ToolTip.text: L10n.back
    Accessible.name: L10n.back

    // Turns round by itself in right to left.
    contentItem: AppIcon {
        name: "arrow_back"
        size: 22
    }
}
