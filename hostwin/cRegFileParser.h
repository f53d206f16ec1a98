#pragma once
// Reads a .reg file (REGEDIT4 or "Windows Registry Editor Version 5.00") into
// the edits it describes. Files with a UTF-16LE byte order mark are UTF-16,
// with a UTF-8 one UTF-8, and without one ANSI (Windows-1252), as regedit reads
// them. Text is stored as the ANSI functions see it: in 1252, with '?' for
// what 1252 cannot hold. A malformed file yields no edits and one error,
// "name:line: reason".

#include <string>
#include <vector>

#include "hostwin/cRegistry.h"

namespace nHostWin_15_0 {

class cRegFileParser {
public:
    // False when the file is malformed; then error() says where and why.
    bool parse(const char* bytes, size_t size, const std::string& name);
    const std::vector<sRegEdit>& edits() const { return parsedEdits; }
    const std::string& error() const { return errorText; }

private:
    struct sLine {
        std::u16string text;
        size_t number = 0;
    };

    bool decode(const char* bytes, size_t size);
    bool parseHeader();
    // Each works on the line at currentLine; a continued value moves it on.
    bool parseKey(const std::u16string& text);
    bool parseValue(const std::u16string& text);
    bool parseQuoted(const std::u16string& text, size_t& at, std::u16string& out);
    bool parseData(const std::u16string& text, size_t at, sRegEdit& edit);
    bool parseHex(const std::u16string& text, size_t at, std::vector<BYTE>& out);
    bool fail(const std::string& reason) { return failAt(lines[currentLine].number, reason); }
    bool failAt(size_t line, const std::string& reason);

    std::string fileName;
    std::vector<sLine> lines;
    size_t currentLine = 0;
    int version = 0;
    bool inKey = false;      // a [key] line has been seen
    bool inDeleted = false;  // the current section is a [-key] deletion
    HKEY keyRoot = nullptr;
    std::string keyPath;
    std::vector<sRegEdit> parsedEdits;
    std::string errorText;
};

// Reads and parses a file into its edits; an empty result means success.
std::string parseRegistryFile(const std::string& path, std::vector<sRegEdit>& edits);
// Reads, parses and applies a file; an empty result means success.
std::string importRegistryFile(cRegistry& registry, const std::string& path);
std::string importRegistryText(cRegistry& registry, const char* text, size_t size,
                               const std::string& name);

}  // namespace nHostWin_15_0
