import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import OrvelId.Theme

// A text field in the desktop pages' look: a leading icon, a label that floats above the
// text, an optional hint and suffix, card at 60 % as fill, corners 12; the outline is 1 px
// border, 2.5 px primary when focused, 1 px error on error (2 px focused).
TextField {
    id: field

    property string iconName
    property string label
    property string hint
    property bool error: false
    // An item shown after the text (a visibility toggle, say).
    property Item suffix
    // The general theme look (overlay fill and outlines) in place of the desktop one.
    property bool themeLook: false
    // The form's default button: Enter in the field presses it, once it is enabled.
    property T.AbstractButton submitButton: null

    readonly property bool rtl: field.LayoutMirroring.enabled
    readonly property bool floated: field.activeFocus || field.text.length > 0
    readonly property real outlineWidth: field.error ? (field.activeFocus ? 2 : 1)
                                                     : field.activeFocus ? (field.themeLook ? 1.5 : 2.5) : 1
    readonly property color outlineColor: field.error ? AppColors.error
                                            : field.activeFocus ? AppColors.primary
                                            : field.themeLook ? AppColors.theme.fieldOutline
                                            : AppColors.border

    // The label, the icons and the hint on the light fill over a tinted backdrop (the sign-in
    // card over its drifting blobs): the plain secondary and primary fall under 4.5:1 there.
    readonly property color mutedColor: AppColors.dark ? AppColors.textSecondary
                                                       : AppColors.alpha(AppColors.textPrimary, 70)
    readonly property color accentColor: AppColors.dark ? Qt.tint(AppColors.primary, "#b3ffffff")
                                                        : Qt.tint(AppColors.primary, "#4d000000")

    implicitHeight: 56
    implicitWidth: 320
    font.family: "Inter"
    font.pixelSize: 16
    color: AppColors.textPrimary
    selectionColor: AppColors.alpha(AppColors.primary, 40)
    selectedTextColor: AppColors.textPrimary
    placeholderText: field.floated ? field.hint : ""
    placeholderTextColor: field.mutedColor
    verticalAlignment: TextInput.AlignBottom
    readonly property real startPadding: field.iconName ? 48 : 16
    readonly property real endPadding: field.suffix ? field.suffix.width + 20 : 16
    leftPadding: field.rtl ? field.endPadding : field.startPadding
    rightPadding: field.rtl ? field.startPadding : field.endPadding
    topPadding: 24
    bottomPadding: 10
    hoverEnabled: true
    // A read-only field is shown, not typed into: Tab passes it (a picker over it takes Tab).
    activeFocusOnTab: !field.readOnly

    onSuffixChanged: if (suffix) suffix.parent = field
    onAccepted: {
        if (field.submitButton && field.submitButton.enabled)
            field.submitButton.clicked()
    }

    background: Rectangle {
        radius: 12
        color: field.themeLook ? AppColors.theme.fieldFill : AppColors.alpha(AppColors.card, 60)
        border.width: field.outlineWidth
        border.color: field.outlineColor

        AppIcon {
            visible: !!field.iconName
            name: field.iconName
            size: 20
            color: field.error ? AppColors.error : field.mutedColor
            x: field.rtl ? parent.width - width - 16 : 16
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            id: labelText
            text: field.label
            textFormat: Text.PlainText
            font.family: "Inter"
            font.pixelSize: field.floated ? 12 : 16
            color: field.error ? AppColors.error
                               : field.activeFocus ? field.accentColor : field.mutedColor
            x: field.rtl ? parent.width - width - field.startPadding : field.startPadding
            y: field.floated ? 8 : (parent.height - height) / 2
            Behavior on y { NumberAnimation { duration: 120 } }
            Behavior on font.pixelSize { NumberAnimation { duration: 120 } }
        }
    }

    Binding {
        when: !!field.suffix
        target: field.suffix
        property: "x"
        value: !field.suffix ? 0 : field.rtl ? 12 : field.width - field.suffix.width - 12
    }
    Binding {
        when: !!field.suffix
        target: field.suffix
        property: "y"
        value: field.suffix ? (field.height - field.suffix.height) / 2 : 0
    }
}
