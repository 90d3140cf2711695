pragma Singleton
import QtQuick
import OrvelId.Theme

// The colours of the organisation screens' tones (Grey, Amber, Green, Red, Primary,
// SecondaryBlue, as the view-models number them).
QtObject {
    function colour(tone: int): color {
        switch (tone) {
        case 1: return "#F59E0B"
        case 2: return "#22C55E"
        case 3: return AppColors.error
        case 4: return AppColors.primary
        case 5: return AppColors.secondary
        }
        return AppColors.textSecondary
    }
}
