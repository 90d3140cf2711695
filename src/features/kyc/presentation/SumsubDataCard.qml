import QtQuick
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui

// The applicant data the vendor confirmed: the person, each document, each address.
ColumnLayout {
    id: card

    // {"label", "value"} maps; one list of them per document; one text per address.
    property bool personShown
    property var personRows: []
    property var documents: []
    property var addresses: []

    spacing: 12

    component SectionTitle: AppText {
        Layout.topMargin: 4
        textFormat: Text.PlainText
        font.pixelSize: 15
        font.weight: Font.DemiBold
        color: AppColors.textPrimary
    }

    component Rows: GlassCard {
        id: rowsCard
        property var rows: []
        Layout.fillWidth: true
        contentItem: ColumnLayout {
            spacing: 0
            LayoutRepeater {
                model: rowsCard.rows
                delegate: ColumnLayout {
                    id: row
                    required property var modelData
                    Layout.fillWidth: true
                    spacing: 0
                    RowLayout {
                        Layout.fillWidth: true
                        Layout.topMargin: 8
                        Layout.bottomMargin: 8
                        spacing: 12
                        AppIcon { name: "verified"; size: 18; color: AppColors.accent }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            AppText {
                                text: row.modelData.label
                                textFormat: Text.PlainText
                                font.pixelSize: 11
                                color: AppColors.textSecondary
                            }
                            AppText {
                                objectName: "sumsubRowValue"
                                Layout.fillWidth: true
                                text: row.modelData.value
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: 14
                                color: AppColors.textPrimary
                            }
                        }
                    }
                    Rectangle {
                        visible: !row.modelData.last
                        Layout.fillWidth: true
                        Layout.preferredHeight: 1
                        color: AppColors.border
                    }
                }
            }
        }
    }

    SectionTitle { visible: card.personShown; text: L10n.verifiedPersonalInfo }
    Rows { visible: card.personShown; rows: card.personRows }

    SectionTitle { visible: card.documents.length > 0; text: L10n.documents }
    LayoutRepeater {
        model: card.documents
        delegate: Rows {
            required property var modelData
            rows: modelData
        }
    }

    SectionTitle { visible: card.addresses.length > 0; text: L10n.address }
    LayoutRepeater {
        model: card.addresses
        delegate: GlassCard {
            id: addressCard
            required property string modelData
            Layout.fillWidth: true
            contentItem: AppText {
                objectName: "sumsubAddress"
                text: addressCard.modelData
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 14
                color: AppColors.textPrimary
            }
        }
    }
}
