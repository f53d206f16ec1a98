#pragma once
// Where vyrls' UTF-8 text goes. A Windows console is given the text as UTF-16,
// since a console decodes bytes with a code page that need not be UTF-8; pipes
// and files get the bytes as they are, on every target.

#include <cstdint>
#include <string>

namespace nKoVyrLs_15_0 {

void writeStandardOutput(const std::string& text);
void writeStandardError(const std::string& text);
// Bytes as they are, also on a Windows console: no text conversion, no CR added.
void writeStandardOutputBytes(const std::string& bytes);

// From now on Ctrl+C (through a console control handler on Windows, SIGINT
// elsewhere) ends waitUnlessInterrupted instead of the process.
void catchInterrupt();

// Sleeps `seconds`; false as soon as Ctrl+C came.
bool waitUnlessInterrupted(uint32_t seconds);

}  // namespace nKoVyrLs_15_0
