/*
 * Generates the plug-in's member code for the system's device iterator.
 */
#include "source/cTumoPlugin.h"

#include "kotumo/protons/enumeration/windows/tDeviceIterator.h"

namespace nKoVyrManager_15_0 {

// Needs the complete iterator type, which cTumoPlugin.h only forward-declares.
template class cTumoPluginTemplated<nKoTumo_15_0::tDeviceIterator>;

}  // namespace nKoVyrManager_15_0
