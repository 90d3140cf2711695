#pragma once

#include "core/utils/json.h"
#include "core/utils/json_equivalence.h"

#include <QHashFunctions>
#include <memory>
#include <string_view>

namespace orvel {


// An immutable JSON value shared by every copy, so copying a message copies a pointer and
// not a document. Compared and hashed deeply (see jsonDeepEqual).
class SharedJson
{
public:
    const Json &json() const { return *m_value; }
    bool operator==(const SharedJson &other) const
    {
        return m_value == other.m_value || jsonDeepEqual(*m_value, *other.m_value);
    }

protected:
    explicit SharedJson(std::shared_ptr<const Json> value) : m_value(std::move(value)) {}

private:
    std::shared_ptr<const Json> m_value; // never null
};

// A JSON object carried unchanged (a message's metadata). Empty by default.
class JsonObject final : public SharedJson
{
public:
    JsonObject();
    // Throws JsonFormatError when `object` is not a JSON object.
    explicit JsonObject(Json object);

    // The value at `key`, or nullptr when the key is missing.
    const Json *find(std::string_view key) const;
    bool isEmpty() const { return json().empty(); }
};

// An array of JSON objects carried unchanged (a message's reactions). Empty by default.
class JsonObjectList final : public SharedJson
{
public:
    JsonObjectList();
    // Throws JsonFormatError when `array` is not an array of objects.
    explicit JsonObjectList(Json array);

    qsizetype size() const { return qsizetype(json().size()); }
    bool isEmpty() const { return json().empty(); }
    const Json &at(qsizetype i) const { return json()[size_t(i)]; }
    Json::const_iterator begin() const { return json().cbegin(); }
    Json::const_iterator end() const { return json().cend(); }
};

inline size_t qHash(const SharedJson &value, size_t seed = 0)
{
    return jsonDeepHash(value.json(), seed);
}

} // namespace orvel
