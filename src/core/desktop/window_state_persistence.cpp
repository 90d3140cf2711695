/*
 * Stores the window's placement as one JSON object in a box and reads it back. initialize must run
 * first, because it sets the box pointer that load and save both check; without it either one
 * throws std::logic_error. load accepts an entry only as a whole, and it requires the same five
 * keys that save writes, so the two have to change together.
 */
#include "core/desktop/window_state_persistence.h"

#include "core/storage/box_store.h"
#include "core/utils/json.h"
#include "core/utils/logging.h"

#include <stdexcept>

namespace orvel {

void WindowStatePersistence::initialize()
{
    m_box = &m_boxes.openRecreating(QString::fromLatin1(kBoxName));
}

std::optional<WindowState> WindowStatePersistence::load() const
{
    if (!m_box)
        throw std::logic_error("WindowStatePersistence used before initialize");
    const Json *entry = m_box->find(QString::fromLatin1(kKey));
    if (!entry)
        return std::nullopt;
    // Gives none for a missing key and for a value of another type, so "800" as a string is
    // refused while the number 800 is read as 800.0.
    const auto number = [entry](const char *key) -> std::optional<double> {
        const auto it = entry->find(key);
        if (it == entry->end() || !it->is_number())
            return std::nullopt;
        return it->get<double>();
    };
    // Each lookup is guarded by is_object, so an entry that is an array or a plain string ends in
    // the malformed branch below.
    const std::optional<double> width = entry->is_object() ? number("width") : std::nullopt;
    const std::optional<double> height = entry->is_object() ? number("height") : std::nullopt;
    const std::optional<double> x = entry->is_object() ? number("x") : std::nullopt;
    const std::optional<double> y = entry->is_object() ? number("y") : std::nullopt;
    const bool maximizedOk = entry->is_object() && entry->contains("isMaximized") &&
                             entry->at("isMaximized").is_boolean();
    if (!width || !height || !x || !y || !maximizedOk) {
        qCWarning(lcWindowSetup).noquote() << "[WindowSetup] ignoring malformed window state";
        return std::nullopt;
    }
    return WindowState{*width, *height, *x, *y, entry->at("isMaximized").get<bool>()};
}

void WindowStatePersistence::save(double width, double height, double x, double y,
                                  bool isMaximized)
{
    if (!m_box)
        throw std::logic_error("WindowStatePersistence used before initialize");
    Json state = Json::object();
    state["width"] = width;
    state["height"] = height;
    state["x"] = x;
    state["y"] = y;
    state["isMaximized"] = isMaximized;
    m_box->put(QString::fromLatin1(kKey), state);
}

} // namespace orvel
