/*
 * Instantiates the snapshot template in full for cVyrPluginManager and tVyrDevice.
 */
#include "source/cVyrCache.h"

#include "source/cVyrManager.h"

namespace nKoVyrManager_15_0 {

template class cVyrCacheTemplated<cVyrPluginManager, tVyrDevice>;

}  // namespace nKoVyrManager_15_0
