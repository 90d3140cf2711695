pragma Singleton
import QtQuick

// Whether the scene graph draws shader effects: the software renderer does not, and the
// elements then rely on their fill and outline alone.
QtObject {
    function available(item) {
        return !!item && item.GraphicsInfo.api !== GraphicsInfo.Software
                && item.GraphicsInfo.api !== GraphicsInfo.Unknown
    }
}
