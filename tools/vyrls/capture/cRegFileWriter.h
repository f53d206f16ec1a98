#pragma once
// A machine file in regedit's version 5 format: UTF-16LE with its byte order
// mark and CR LF lines, which hostwin's KOVYR_HOST_REGISTRY loader and Wine's
// regedit both import. Names and text arrive as the registry's ANSI interface
// gives them and are written as that code page reads them; data that the quoted
// and dword forms cannot carry exactly is written as hex bytes.

#include "kotumo/win32.h"

#include <cstdint>
#include <string>
#include <vector>

namespace nKoVyrLs_15_0 {

class cRegFileWriter {
public:
    // A ; line below the header.
    void comment(const std::string& text);
    // A key below HKEY_LOCAL_MACHINE; values go to the last key begun.
    void beginKey(const std::string& path);
    void value(const std::string& name, DWORD type, const std::vector<BYTE>& data);
    void dwordValue(const std::string& name, uint32_t number);
    // A REG_SZ written with its terminator.
    void textValue(const std::string& name, const std::string& text);
    // The file, byte order mark first.
    std::string bytes() const;

private:
    void line(const std::u16string& text);

    std::u16string content;
};

}  // namespace nKoVyrLs_15_0
