/*
 * Instantiates the device template in full with cVyrPluginManager as plug-in manager.
 */
#include "source/cVyrDevice.h"

#include "source/cVyrManager.h"
#include "source/cVyrPluginManager.h"

namespace nKoVyrManager_15_0 {

template class cVyrDeviceTemplated<cVyrPluginManager>;

}  // namespace nKoVyrManager_15_0
