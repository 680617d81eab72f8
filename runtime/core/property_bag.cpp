/*
 * Keeps properties in a vector, in the order their names were first set, and finds them by a
 * linear search with exact name comparison.
 */
#include "core/property_bag.h"

#include <cstring>

namespace rt {

void PropertyBag::set(std::u16string_view name, WMT_ATTR_DATATYPE type, std::span<const BYTE> value) {
    // Copied before the search, so name and value may view the very property being replaced.
    Property property{std::u16string(name), type, std::vector<BYTE>(value.begin(), value.end())};
    for (Property& existing : properties_) {
        if (existing.name == name) {
            existing = std::move(property);
            return;
        }
    }
    properties_.push_back(std::move(property));
}

// The pointer holds until the next set(), which may move or replace the properties.
const Property* PropertyBag::find(std::u16string_view name) const {
    for (const Property& property : properties_)
        if (property.name == name) return &property;
    return nullptr;
}

std::optional<DWORD> PropertyBag::dword(std::u16string_view name) const {
    const Property* property = find(name);
    if (!property || property->value.size() != sizeof(DWORD)) return std::nullopt;
    if (property->type != WMT_TYPE_DWORD && property->type != WMT_TYPE_BOOL) return std::nullopt;
    DWORD value = 0;
    std::memcpy(&value, property->value.data(), sizeof value);
    return value;
}

}  // namespace rt
