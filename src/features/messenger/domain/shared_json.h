#pragma once

#include "core/utils/json.h"
#include "core/utils/json_equivalence.h"

#include <QHashFunctions>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace orvel {

namespace shared_json_detail {
// What copies of a SharedJson share.
struct Node
{
    explicit Node(Json tree) : value(std::move(tree)), count(value.size()) {}
    // The tree stays null until built: an empty array or object would be an allocation of
    // its own for every record read.
    Node(std::string checkedText, size_t elements, bool array)
        : text(std::move(checkedText)), count(elements), isArray(array)
    {
    }
    void build() const;

    mutable Json value;     // the tree; for a text node, built on first use
    const std::string text; // empty unless the tree is still to be built from it
    const size_t count;     // elements of an array; members (repeats counted) of an object
    const bool isArray = false; // of a text node: what its tree is
    mutable std::once_flag once;
};
} // namespace shared_json_detail

// An immutable JSON value shared by every copy, so copying a message copies a pointer and
// not a document. Compared and hashed deeply (see jsonDeepEqual).
//
// A value read by the streaming reader keeps its JSON text and builds the tree on first use:
// most metadata and reactions of a long history are never looked at, and a tree of small
// heap nodes costs more to build and free than the text it came from. The text was checked
// as the tree parser checks it, so the tree built later is the one the tree reader builds.
class SharedJson
{
public:
    using Node = shared_json_detail::Node;

    const Json &json() const
    {
        if (!m_node->text.empty())
            std::call_once(m_node->once, [node = m_node.get()] { node->build(); });
        return m_node->value;
    }
    bool operator==(const SharedJson &other) const
    {
        if (m_node == other.m_node)
            return true;
        // The same text builds the same tree; no need to build either.
        if (!m_node->text.empty() && m_node->text == other.m_node->text)
            return true;
        return jsonDeepEqual(json(), other.json());
    }

protected:
    explicit SharedJson(std::shared_ptr<const Node> node) : m_node(std::move(node)) {}
    size_t count() const { return m_node->count; }
    // A text node for `text`: one of the last few made on this thread for an equal text when
    // there is one (a message's reactions often repeat the one before's), else a new one.
    static std::shared_ptr<const Node> textNode(std::string_view text, size_t count, bool array);

private:
    std::shared_ptr<const Node> m_node; // never null
};

// A JSON object carried unchanged (a message's metadata). Empty by default.
class JsonObject final : public SharedJson
{
public:
    JsonObject();
    // Throws JsonFormatError when `object` is not a JSON object.
    explicit JsonObject(Json object);
    // The text of one JSON object with `members` members, already checked to be JSON the tree
    // parser accepts (the streaming reader's check); its tree is built on first use.
    static JsonObject fromCheckedText(std::string_view text, size_t members);

    // The value at `key`, or nullptr when the key is missing.
    const Json *find(std::string_view key) const;
    bool isEmpty() const { return count() == 0; }

private:
    using SharedJson::SharedJson;
};

// An array of JSON objects carried unchanged (a message's reactions). Empty by default.
class JsonObjectList final : public SharedJson
{
public:
    JsonObjectList();
    // Throws JsonFormatError when `array` is not an array of objects.
    explicit JsonObjectList(Json array);
    // The text of one JSON array of `size` objects, already checked as JsonObject's text.
    static JsonObjectList fromCheckedText(std::string_view text, size_t size);

    qsizetype size() const { return qsizetype(count()); }
    bool isEmpty() const { return count() == 0; }
    const Json &at(qsizetype i) const { return json()[size_t(i)]; }
    Json::const_iterator begin() const { return json().cbegin(); }
    Json::const_iterator end() const { return json().cend(); }

private:
    using SharedJson::SharedJson;
};

inline size_t qHash(const SharedJson &value, size_t seed = 0)
{
    return jsonDeepHash(value.json(), seed);
}

} // namespace orvel
