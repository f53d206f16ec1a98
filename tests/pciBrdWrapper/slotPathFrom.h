#pragma once

// A slot path read from its text; the text must be a valid one.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kotumo/tTumoStatus.h"
#include "platform/slotpath/cSlotPath.h"

inline nKoPlatform_15_0::cSlotPath slotPathFrom(const char* text)
{
    nKoPlatform_15_0::cSlotPath path;
    nKoTumo_15_0::tTumoStatus status;
    path.setFromText(text, status);
    EXPECT_EQ(0, status.code) << text;
    return path;
}

// The steps of a path, front (deepest) first.
inline std::vector<uint8_t> stepsOf(const nKoPlatform_15_0::cSlotPath& path)
{
    return {path.elements().begin(), path.elements().end()};
}
