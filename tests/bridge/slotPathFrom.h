#pragma once

// A slot path read from its text; the text must be a valid one.

#include <gtest/gtest.h>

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
