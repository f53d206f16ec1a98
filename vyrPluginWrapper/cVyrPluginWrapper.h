#pragma once
// Presents an external plug-in library as an iVyrPlugin: loads it, binds its five exports
// ("vyrPlugin_initialize" ... see include/kovyrplugin.h), turns its statuses into exceptions
// and its fixed text buffer into byte strings.

#include <cstdint>
#include <string>

#include "kodynlib/dynload.h"
#include "source/iVyrPlugin.h"

namespace nKoVyrManager_15_0 {
namespace nKoVyrPluginWrapper_15_0 {

class cVyrPluginWrapper : public iVyrPlugin {
public:
    // The exports, in the platform's C calling convention (the only one on x64).
    using tInitializeEntry = int32_t (*)();
    using tFinalizeEntry = int32_t (*)();
    using tGetDeviceCountEntry = int32_t (*)(uint32_t* count);
    using tGetDeviceAttributeI32Entry = int32_t (*)(uint32_t index, uint32_t attribute,
                                                    int32_t* value);
    using tGetDeviceAttributeUTF8Entry = int32_t (*)(uint32_t index, uint32_t attribute,
                                                     char* buffer);

    static constexpr uint32_t kTextBufferSize = 256;

    // Loads the library at `path` (UTF-8) and binds the five exports without calling any of
    // them. Raises the loader's status when the library or an export is missing; the library
    // is unloaded again then.
    explicit cVyrPluginWrapper(const std::string& path);
    cVyrPluginWrapper(const cVyrPluginWrapper&) = delete;
    cVyrPluginWrapper& operator=(const cVyrPluginWrapper&) = delete;
    // Finalises the library if it is still initialised, then unloads it.
    ~cVyrPluginWrapper() override;

    void initialize() override;
    // Whatever the library answers, the adapter counts as finalised afterwards.
    void finalize() override;
    void getDeviceCount(uint32_t& count) override;
    void getDeviceAttributeI32(uint32_t index, uint32_t attribute, int32_t& value) override;
    void getDeviceAttributeUTF8(uint32_t index, uint32_t attribute, std::string& value) override;
    std::string getName() const override;

private:
    void bindEntries();
    void* bind(const char* name);
    void unload();

    nKoTumo_15_0::tModuleHandle library;
    std::string path;
    bool initialized = false;
    tInitializeEntry initializeEntry = nullptr;
    tFinalizeEntry finalizeEntry = nullptr;
    tGetDeviceCountEntry getDeviceCountEntry = nullptr;
    tGetDeviceAttributeI32Entry getDeviceAttributeI32Entry = nullptr;
    tGetDeviceAttributeUTF8Entry getDeviceAttributeUTF8Entry = nullptr;
};

}  // namespace nKoVyrPluginWrapper_15_0
}  // namespace nKoVyrManager_15_0
