#pragma once
// Attribute values as a session hands them to the views, for records that tests build by hand.

#include "tools/vyrls/sDeviceRecord.h"

namespace nKoVyrLs_15_0 {

// A text the device has, or none for null.
inline sTextValue text(const char* value)
{
    sTextValue result;
    if (value != nullptr) {
        result.status = kVyrManSuccess;
        result.value = value;
    }
    return result;
}

inline sIntValue number(int32_t value)
{
    return {kVyrManSuccess, value};
}

}  // namespace nKoVyrLs_15_0
