// Named, typed values: a stream's property vault. Values keep the bytes the
// caller gave; a later value under the same name replaces the earlier one.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "wm_runtime.h"

namespace rt {

struct Property {
    std::u16string name;
    WMT_ATTR_DATATYPE type = WMT_TYPE_DWORD;
    std::vector<BYTE> value;
};

class PropertyBag {
public:
    void set(std::u16string_view name, WMT_ATTR_DATATYPE type, std::span<const BYTE> value);
    const Property* find(std::u16string_view name) const;
    // A DWORD or BOOL value of 4 bytes, else no value.
    std::optional<DWORD> dword(std::u16string_view name) const;
    const std::vector<Property>& all() const { return properties_; }

private:
    std::vector<Property> properties_;
};

}  // namespace rt
