#pragma once
// The whole host registry as one sorted text, for comparing states.

#include <string>

namespace nKoFuzz {

// Every key below HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER with its values
// (name, type, data in hex), one line each, in enumeration order.
std::string dumpRegistry();
// Writes a value, creating its key and every key above it (HKLM paths).
void writeValue(const std::string& keyPath, const std::string& name, unsigned type,
                const std::string& data);
void createKey(const std::string& keyPath);
// The data of a value up to its first zero byte; "" when it cannot be read.
std::string readText(const std::string& keyPath, const std::string& name);
void deleteValue(const std::string& keyPath, const std::string& name);

}  // namespace nKoFuzz
