#pragma once
// Which DLL a library lacks when it fails to load with "module not found" although its file is
// there (Win32 error 126): its imports, read from the file, are each loaded along the search
// order that the loader takes for them; one that is not found is named, and one that is found
// but fails the same way is searched in turn. --check names it instead of "a DLL".

#include <optional>
#include <string>
#include <vector>

namespace nKoVyrLs_15_0 {

// The DLLs that the file imports by name, in the order of its import table; empty when it is
// no 64-bit PE file. For the host's stand-in loader, an ELF file's DT_NEEDED entries, a name
// "x.so" spelled "x.dll" as that loader reads the library's names.
std::vector<std::string> importedLibraries(const std::string& path);

// Where the loader would find the file of a library name: a path as written; a bare name in
// the application's folder, then, unless `defaultDirectories`, in the absolute folders of PATH.
// `defaultDirectories` tells on return whether the library is loaded with the default
// directories only (a bare name found beside the application), which its imports then share.
std::optional<std::string> locateLibrary(const std::string& name, bool& defaultDirectories);

// "kovyrtest_dependency.dll", or "libb.dll, which liba.dll needs"; none when every import of
// the file loads, or one that fails is found and lacks nothing itself.
std::optional<std::string> findMissingDependency(const std::string& path, bool defaultDirectories);

}  // namespace nKoVyrLs_15_0
