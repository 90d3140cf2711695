#pragma once

#include <QString>
#include <optional>

namespace orvel {

class Box;
class BoxStore;

// Where and how large the window was left.
struct WindowState
{
    double width = 0;
    double height = 0;
    double x = 0;
    double y = 0;
    bool isMaximized = false;

    bool operator==(const WindowState &) const = default;
};

// The saved placement: one "state" entry in the box "window_state_v1".
class WindowStatePersistence
{
public:
    static constexpr const char *kBoxName = "window_state_v1";
    static constexpr const char *kKey = "state";

    explicit WindowStatePersistence(BoxStore &boxes) : m_boxes(boxes) {}

    // Opens the box. A box that cannot be read is replaced by an empty one: a lost placement
    // only costs the default window position.
    void initialize();
    // None without an entry, and for an entry that lacks a key or holds a value of another
    // type (logged; the next save replaces it).
    std::optional<WindowState> load() const;
    // Replaces the entry; throws when the write fails.
    void save(double width, double height, double x, double y, bool isMaximized);

private:
    BoxStore &m_boxes;
    Box *m_box = nullptr;
};

} // namespace orvel
