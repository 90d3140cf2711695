#include "shared_json.h"

#include <QByteArrayView>
#include <cmath>
#include <limits>

namespace orvel {



namespace {
const std::shared_ptr<const Json> &emptyObject()
{
    static const std::shared_ptr<const Json> value = std::make_shared<const Json>(Json::object());
    return value;
}
const std::shared_ptr<const Json> &emptyArray()
{
    static const std::shared_ptr<const Json> value = std::make_shared<const Json>(Json::array());
    return value;
}

std::shared_ptr<const Json> checkedObject(Json object)
{
    if (!object.is_object())
        throw JsonFormatError("JsonObject: expected object, got " +
                              std::string(object.type_name()));
    return std::make_shared<const Json>(std::move(object));
}

std::shared_ptr<const Json> checkedObjectArray(Json array)
{
    if (!array.is_array())
        throw JsonFormatError("JsonObjectList: expected list of objects, got " +
                              std::string(array.type_name()));
    for (const Json &element : array)
        if (!element.is_object())
            throw JsonFormatError("JsonObjectList: expected object element, got " +
                                  std::string(element.type_name()));
    return std::make_shared<const Json>(std::move(array));
}
} // namespace

JsonObject::JsonObject() : SharedJson(emptyObject()) {}

JsonObject::JsonObject(Json object) : SharedJson(checkedObject(std::move(object))) {}

const Json *JsonObject::find(std::string_view key) const
{
    const Json &object = json();
    const auto it = object.find(std::string(key));
    return it == object.end() ? nullptr : &*it;
}

JsonObjectList::JsonObjectList() : SharedJson(emptyArray()) {}

JsonObjectList::JsonObjectList(Json array) : SharedJson(checkedObjectArray(std::move(array))) {}

} // namespace orvel
