import QtQuick

// A tap on the empty part of a page takes the keyboard focus off the field being typed into
// and gives it to `target` (the page), as desktop forms do. Not a control of its own: Tab and
// Escape already leave a field, so the keyboard needs no stop here.
TapHandler {
    id: release

    required property Item target

    onTapped: release.target.forceActiveFocus()
}
