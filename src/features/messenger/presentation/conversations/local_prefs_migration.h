#pragma once

#include <QString>
#include <functional>

namespace orvel {

class BoxStore;
class MessengerStatePort;

// Moves the pins and archives an older client kept in the box "messenger_prefs" to the
// service (archives first, then pins) and deletes the box. Any failure keeps the box for the
// next opening of the list.
class LocalPrefsMigration
{
public:
    static inline const QString kBoxName = QStringLiteral("messenger_prefs");

    // `shown` tells whether the list is still on screen.
    static void run(BoxStore &boxes, MessengerStatePort &port, const std::function<bool()> &shown);
};

} // namespace orvel
