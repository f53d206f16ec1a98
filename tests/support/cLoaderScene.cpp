#include "tests/support/cLoaderScene.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "kotumo/win32.h"

namespace nKoTestSupport {
namespace {

namespace fs = std::filesystem;

constexpr WCHAR kPathName[] = {'P', 'A', 'T', 'H', 0};

std::u16string unitsOf(const std::string& ascii)
{
    // Widens each byte to one UTF-16 unit, which is right for ASCII only.
    return std::u16string(ascii.begin(), ascii.end());
}

bool readPath(std::u16string& value)
{
    // With no buffer the call returns the size including the closing zero, while the second call
    // returns the length without it: a PATH of "C:\a" gives 5, then 4.
    const DWORD size = GetEnvironmentVariableW(kPathName, nullptr, 0);
    if (size == 0) {
        return false;
    }
    value.assign(size, u'\0');
    const DWORD length =
        GetEnvironmentVariableW(kPathName, reinterpret_cast<LPWSTR>(value.data()), size);
    value.resize(length < size ? length : 0);
    return true;
}

void writePath(const std::u16string* value)
{
    // A null value deletes the variable, so a PATH that was unset is not restored as an empty one.
    if (!SetEnvironmentVariableW(
            kPathName, value != nullptr ? reinterpret_cast<LPCWSTR>(value->c_str()) : nullptr)) {
        throw std::runtime_error("SetEnvironmentVariableW(PATH) failed");
    }
}

}  // namespace

cLoaderScene::cLoaderScene()
{
    const fs::path folder =
        fs::temp_directory_path() / ("kovyr-loader-" + std::to_string(GetCurrentProcessId()));
    // Clears what an earlier process with the same id may have left behind.
    fs::remove_all(folder);
    fs::create_directories(folder);
    sceneFolder = folder.string();
    formerDirectory = fs::current_path().string();
    hadPath = readPath(formerPath);
}

cLoaderScene::~cLoaderScene()
{
    // The directory is left first because Windows does not remove a folder that is a process's
    // current directory. The error_code overloads keep the destructor from throwing.
    std::error_code ignored;
    fs::current_path(formerDirectory, ignored);
    try {
        writePath(hadPath ? &formerPath : nullptr);
    } catch (const std::runtime_error&) {
    }
    fs::remove_all(sceneFolder, ignored);
}

std::string cLoaderScene::plant(const std::string& source, const std::string& subfolder,
                                const std::string& baseName)
{
    const fs::path folder = fs::path(sceneFolder) / subfolder;
    fs::create_directories(folder);
    const fs::path copy = folder / (baseName + fs::path(source).extension().string());
    fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
    return copy.string();
}

std::string cLoaderScene::plantText(const std::string& subfolder, const std::string& fileName,
                                    const std::string& text)
{
    const fs::path folder = fs::path(sceneFolder) / subfolder;
    fs::create_directories(folder);
    const fs::path file = folder / fileName;
    std::ofstream(file, std::ios::binary) << text;
    return file.string();
}

void cLoaderScene::enter(const std::string& subfolder)
{
    fs::create_directories(fs::path(sceneFolder) / subfolder);
    fs::current_path(fs::path(sceneFolder) / subfolder);
}

void cLoaderScene::prependSearchPath(const std::vector<std::string>& entries)
{
    std::u16string value;
    for (const std::string& entry : entries) {
        value += unitsOf(entry) + u";";
    }
    // Builds on the saved PATH, not the present one, so a second call replaces the entries of the
    // first.
    value += formerPath;
    writePath(&value);
}

std::string cLoaderScene::windowsFolder(const std::string& subfolder) const
{
    std::string folder = (fs::path(sceneFolder) / subfolder).string();
    for (char& c : folder) {
        if (c == '/') {
            c = '\\';
        }
    }
    // A leading backslash means a host path without a drive: "/tmp/s/" has become "\tmp\s\" and
    // now turns into "Z:\tmp\s\".
    if (!folder.empty() && folder[0] == '\\') {
        folder.insert(0, "Z:");
    }
    // Joining an empty subfolder leaves a trailing separator, which is dropped here; the length
    // limit keeps a bare root such as "Z:\" whole.
    while (folder.size() > 3 && folder.back() == '\\') {
        folder.pop_back();
    }
    return folder;
}

}  // namespace nKoTestSupport
