#pragma once
// Texts that many devices of one snapshot carry alike (their model names), kept once for the
// snapshot. A view handed out stays valid, its NUL after it, for as long as the store lives.

#include <string>
#include <string_view>
#include <unordered_set>

namespace nKoVyrManager_15_0 {

class cVyrSharedTexts {
public:
    std::string_view keep(std::string_view text)
    {
        // Node-based: a kept text never moves.
        return *texts.emplace(text).first;
    }

private:
    std::unordered_set<std::string> texts;
};

}  // namespace nKoVyrManager_15_0
