#pragma once

#include "features/profile_sections/domain/profile_section.h"

#include <QColor>
#include <QString>

namespace orvel {

// The section type's display title in the current language. The card, the editor and the
// voice session all read it here.
QString titleForType(SectionType type);
// The same from a wire text ("VALUES", ...), for the assistant's tools; the text itself when it
// names no type.
QString titleForType(const QString &wire);

// The type's accent colour (opaque) and its badge icon.
QColor sectionAccent(SectionType type);
QString sectionIcon(SectionType type);
// A globe, two people or a lock.
QString visibilityIcon(SectionVisibility visibility);

} // namespace orvel
