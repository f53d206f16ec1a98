#pragma once
// Where a registry-driven test plug-in instance reads its devices and writes its call record
// (standins/testplugin/README.md describes the format).

#include <string>

namespace nKoTestSupport {

inline std::string testPluginKey(const std::string& instance)
{
    return "SOFTWARE\\Kovyr\\TestPlugins\\" + instance;
}

inline std::string testPluginDevice(const std::string& instance, unsigned index)
{
    return testPluginKey(instance) + "\\Device" + std::to_string(index);
}

}  // namespace nKoTestSupport
