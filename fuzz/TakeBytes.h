#pragma once
// Cutting a fuzz input into its fields.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace fuzzing {

// The first `count` bytes of `input` (fewer when it is shorter), taken off it.
inline std::string Take(std::string_view& input, size_t count) {
    count = std::min(count, input.size());
    std::string part(input.substr(0, count));
    input.remove_prefix(count);
    return part;
}

}  // namespace fuzzing
