#pragma once
// Resources compiled into the executable: form layouts (resources/layouts/NAME.lay)
// and bitmaps (resources/bitmaps/NAME.bmp), found by their upper-case NAME.
#include <string_view>

// The bytes of the resource, or an empty view when there is none of that name.
std::string_view FindResource(std::string_view name);
