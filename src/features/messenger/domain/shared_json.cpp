#include "shared_json.h"

#include <QtGlobal>

#include <array>

namespace orvel {

namespace {
// The empty values live as long as the program and are owned by no pointer, so a record made
// with them (every message without reactions) copies and drops them without touching a count.
const std::shared_ptr<const SharedJson::Node> &emptyObjectNode()
{
    static const auto *const node = new SharedJson::Node(Json::object());
    static const std::shared_ptr<const SharedJson::Node> unowned(
        std::shared_ptr<const SharedJson::Node>(), node);
    return unowned;
}
const std::shared_ptr<const SharedJson::Node> &emptyArrayNode()
{
    static const auto *const node = new SharedJson::Node(Json::array());
    static const std::shared_ptr<const SharedJson::Node> unowned(
        std::shared_ptr<const SharedJson::Node>(), node);
    return unowned;
}

Json checkedObject(Json object)
{
    if (!object.is_object())
        throw JsonFormatError("JsonObject: expected object, got " +
                              std::string(object.type_name()));
    return object;
}

Json checkedObjectArray(Json array)
{
    if (!array.is_array())
        throw JsonFormatError("JsonObjectList: expected list of objects, got " +
                              std::string(array.type_name()));
    for (const Json &element : array)
        if (!element.is_object())
            throw JsonFormatError("JsonObjectList: expected object element, got " +
                                  std::string(element.type_name()));
    return array;
}
} // namespace

void shared_json_detail::Node::build() const
{
    Json tree = Json::parse(text.begin(), text.end(), nullptr, false);
    // The text was checked before it was kept; a refusal here would be a fault of that check,
    // and the value then is the empty one of its kind rather than a tree of another type.
    const bool fits = !tree.is_discarded() && (isArray ? tree.is_array() : tree.is_object());
    Q_ASSERT(fits);
    value = fits ? std::move(tree) : isArray ? Json::array() : Json::object();
}

std::shared_ptr<const SharedJson::Node> SharedJson::textNode(std::string_view text, size_t count,
                                                             bool array)
{
    // Short texts only: comparing long ones that rarely repeat (a voice note's waveform) would
    // cost more than it saves.
    constexpr size_t kMaxBytes = 256;
    constexpr size_t kSlots = 4;
    struct Memo
    {
        std::array<std::shared_ptr<const Node>, kSlots> nodes;
        size_t next = 0;
    };
    if (text.size() > kMaxBytes)
        return std::make_shared<const Node>(std::string(text), count, array);
    thread_local Memo memo;
    for (const auto &node : memo.nodes)
        if (node && node->isArray == array && node->text == text)
            return node;
    auto node = std::make_shared<const Node>(std::string(text), count, array);
    memo.nodes[memo.next] = node;
    memo.next = (memo.next + 1) % kSlots;
    return node;
}

JsonObject::JsonObject() : SharedJson(emptyObjectNode()) {}

JsonObject::JsonObject(Json object)
    : SharedJson(std::make_shared<const Node>(checkedObject(std::move(object))))
{
}

JsonObject JsonObject::fromCheckedText(std::string_view text, size_t members)
{
    if (members == 0)
        return JsonObject();
    return JsonObject(textNode(text, members, false));
}

const Json *JsonObject::find(std::string_view key) const
{
    const Json &object = json();
    const auto it = object.find(std::string(key));
    return it == object.end() ? nullptr : &*it;
}

JsonObjectList::JsonObjectList() : SharedJson(emptyArrayNode()) {}

JsonObjectList::JsonObjectList(Json array)
    : SharedJson(std::make_shared<const Node>(checkedObjectArray(std::move(array))))
{
}

JsonObjectList JsonObjectList::fromCheckedText(std::string_view text, size_t size)
{
    if (size == 0)
        return JsonObjectList();
    return JsonObjectList(textNode(text, size, true));
}

} // namespace orvel
