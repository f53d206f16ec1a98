#pragma once
// Concatenation without `"literal" + std::string`, whose inlined form GCC 12
// flags with a false -Wrestrict on the MinGW build.

#include <initializer_list>
#include <string>
#include <string_view>

namespace nKoVyrBench_15_0 {

inline std::string joined(std::initializer_list<std::string_view> parts)
{
    size_t size = 0;
    for (std::string_view part : parts) {
        size += part.size();
    }
    std::string text;
    text.reserve(size);
    for (std::string_view part : parts) {
        text.append(part);
    }
    return text;
}

}  // namespace nKoVyrBench_15_0
