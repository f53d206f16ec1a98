// vyrls --capture asks a plug-in for the device indexes that the library reads, no more and no
// fewer, and keeps the count as the plug-in gave it: a replay then leaves out what the library
// left out. The fixture plug-in announces 0xFFFFFFFF devices at one location, another at the last
// index the library reads and a third at the first it does not; the copies between stay one
// range of the test plug-in's "Repeats" instead of 16 million keys.

#include "include/kovyrplugin.h"
#include "tools/vyrls/capture/cPluginCapture.h"
#include "tools/vyrls/capture/cRegFileWriter.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace nKoVyrLs_15_0 {
namespace {

// The file's UTF-16LE text, which is ASCII here, as bytes.
std::string asciiOf(const std::string& utf16)
{
    std::string text;
    text.reserve(utf16.size() / 2);
    for (size_t at = 2; at + 1 < utf16.size(); at += 2) {
        text += utf16[at];
    }
    return text;
}

std::string deviceKey(uint32_t index)
{
    return "\\kovyrtestplugin_a\\Device" + std::to_string(index) + "]";
}

TEST(cPluginCapture, AsksTheDeviceIndexesThatTheLibraryReads)
{
    std::set<uint32_t> claimed;
    cRegFileWriter file;
    ASSERT_TRUE(
        cPluginCapture(claimed).capture("kovyrtest_countless.dll", "kovyrtestplugin_a", file));
    const std::string text = asciiOf(file.bytes());
    const uint32_t read = VYRPLUGIN_MAX_DEVICE_INDEXES;
    EXPECT_NE(text.find("\"DeviceCount\"=dword:ffffffff"), std::string::npos);
    EXPECT_NE(text.find(deviceKey(0)), std::string::npos);
    EXPECT_NE(text.find(deviceKey(1)), std::string::npos);
    EXPECT_EQ(text.find(deviceKey(2)), std::string::npos);
    EXPECT_NE(text.find(deviceKey(read - 1)), std::string::npos);
    EXPECT_EQ(text.find(deviceKey(read)), std::string::npos);
    EXPECT_NE(text.find("\"Repeats\"=\"2-" + std::to_string(read - 2) + "\""), std::string::npos);
    EXPECT_EQ(claimed, (std::set<uint32_t>{0x010101, 0x020202}));
    EXPECT_LT(text.size(), 4096u);
}

}  // namespace
}  // namespace nKoVyrLs_15_0
