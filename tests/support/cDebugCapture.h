#pragma once
// Collects the texts that reach OutputDebugStringA while it exists.

#include <string>
#include <vector>

class cDebugCapture {
public:
    cDebugCapture();
    cDebugCapture(const cDebugCapture&) = delete;
    cDebugCapture& operator=(const cDebugCapture&) = delete;
    ~cDebugCapture();
    const std::vector<std::string>& texts() const { return collectedTexts; }
    void add(const char* text) { collectedTexts.emplace_back(text); }

private:
    std::vector<std::string> collectedTexts;
    void* handler = nullptr;
};
