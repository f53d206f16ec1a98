#pragma once
// Where a loader test puts its libraries: a fresh folder of its own, which the
// scene may make the current directory or put on PATH. The destructor gives back
// the current directory and PATH as they were and removes the folder.
//
// Use:
//     nKoTestSupport::cLoaderScene scene;
//     scene.plant(nKoTestSupport::libraryPath("kodynlibtest"), "", "kovyrplanted");
//     scene.enter("");                                   // the current directory
//     scene.prependSearchPath({scene.windowsFolder("")}); // PATH starts with it
//
// Folders are given relative to the scene's folder ("" is the folder itself).
// PATH entries are Windows folders: under hostwin the host's root is drive Z:,
// as under Wine, so windowsFolder gives "Z:\tmp\..." there.

#include <string>
#include <vector>

namespace nKoTestSupport {

class cLoaderScene {
public:
    cLoaderScene();
    cLoaderScene(const cLoaderScene&) = delete;
    cLoaderScene& operator=(const cLoaderScene&) = delete;
    ~cLoaderScene();

    // Copies the library file `source` into `subfolder` as `baseName` with the
    // source's extension (".dll" or ".so"); returns the copy's path.
    std::string plant(const std::string& source, const std::string& subfolder,
                      const std::string& baseName);
    // A file of `fileName` in `subfolder` holding `text`; returns its path.
    std::string plantText(const std::string& subfolder, const std::string& fileName,
                          const std::string& text);
    // Makes the folder, if need be, the current directory.
    void enter(const std::string& subfolder);
    // PATH becomes `entries`, then what it held when the scene began.
    void prependSearchPath(const std::vector<std::string>& entries);
    // The folder as a PATH entry spells it.
    std::string windowsFolder(const std::string& subfolder) const;

private:
    std::string sceneFolder;
    std::string formerDirectory;
    std::u16string formerPath;
    bool hadPath = false;
};

}  // namespace nKoTestSupport
