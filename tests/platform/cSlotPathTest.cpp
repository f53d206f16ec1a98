#include "platform/slotpath/cSlotPath.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "koerr/koerrStatusCodes.h"
#include "tests/platform/cFailingAllocation.h"

using nKoPlatform_15_0::cAllocator;
using nKoPlatform_15_0::cSlotPath;
using nKoTumo_15_0::tTumoStatus;

namespace {

constexpr int32_t kMalformed = koerr::kPlatformErrMalformedText;
constexpr int32_t kMemoryFull = koerr::kotumoerr_memoryFull;

std::vector<uint8_t> steps(const cSlotPath& path)
{
    return {path.elements().begin(), path.elements().end()};
}

// A path built step by step; `frontToBack` lists the steps as the text does.
cSlotPath makePath(uint8_t rootBus, const std::vector<uint8_t>& frontToBack)
{
    cSlotPath path;
    tTumoStatus status;
    // A path takes its root bus only from the text form.
    char rootText[sizeof "MR00:"];
    std::snprintf(rootText, sizeof rootText, "MR%02X:", unsigned{rootBus});
    path.setFromText(rootText, status);
    for (auto it = frontToBack.rbegin(); it != frontToBack.rend(); ++it) {
        path.pushChild(static_cast<uint8_t>(*it >> 3), static_cast<uint8_t>(*it & 7), status);
    }
    EXPECT_EQ(status.code, 0);
    return path;
}

// A heap copy of exactly the text's size, so that a read past its NUL is caught.
std::unique_ptr<char[]> exactCopy(const char* text)
{
    const size_t size = std::strlen(text) + 1;
    auto copy = std::make_unique<char[]>(size);
    std::memcpy(copy.get(), text, size);
    return copy;
}

void expectRecorded(const tTumoStatus& status, int32_t code, const char* file)
{
    EXPECT_EQ(status.code, code);
    if (code == 0) {
        return;
    }
    EXPECT_STREQ(status.component, "kovyrmgr");
    EXPECT_STREQ(status.file, file);
    EXPECT_GT(status.line, 0u);
}

struct sParseCase {
    const char* text;
    int32_t code;
    uint8_t rootBus;
    std::vector<uint8_t> steps;
};

class SlotPathParse : public testing::TestWithParam<sParseCase> {};

TEST_P(SlotPathParse, ReplacesThePathByTheText)
{
    const sParseCase& c = GetParam();
    cSlotPath path = makePath(0x77, {0x01, 0x02, 0x03});
    tTumoStatus status;
    auto text = exactCopy(c.text);
    path.setFromText(text.get(), status);
    expectRecorded(status, c.code, "cSlotPath");
    EXPECT_EQ(path.rootBus(), c.rootBus);
    EXPECT_EQ(steps(path), c.steps);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SlotPathParse,
    testing::Values(
        sParseCase{"MR1A:10,08", 0, 0x1A, {0x10, 0x08}},
        sParseCase{"MR00:0a,ff,00", 0, 0x00, {0x0A, 0xFF, 0x00}}, sParseCase{"MR00:", 0, 0x00, {}},
        sParseCase{"", 0, 0x00, {}},
        // Without the prefix the root bus is 0 and the steps start at once.
        sParseCase{"10,08", 0, 0x00, {0x10, 0x08}}, sParseCase{"mr1a:10,08", kMalformed, 0x00, {}},
        sParseCase{"MR1A:10,GG", kMalformed, 0x1A, {0x10}},
        sParseCase{"MR00:,10", kMalformed, 0x00, {}},
        // A comma with nothing after it ends the path without error.
        sParseCase{"MR00:10,", 0, 0x00, {0x10}}, sParseCase{"MR00:1G", 0, 0x00, {0x01}},
        // A one-digit step is read and ends the path.
        sParseCase{"MR00:5,08", 0, 0x00, {0x05}}, sParseCase{"MR00:10,0", 0, 0x00, {0x10, 0x00}},
        // The steps start at offset 5 whatever the root bus digits were.
        sParseCase{"MR5:10", 0, 0x05, {0x00}},
        // Texts that end before offset 5 are empty paths, not reads past the end.
        sParseCase{"MR1F", 0, 0x1F, {}}, sParseCase{"MR0", 0, 0x00, {}},
        sParseCase{"MR", kMalformed, 0x00, {}},
        // scanf's "%02X": white space skipped, a sign counts towards the width.
        sParseCase{"MR00: 7", 0, 0x00, {0x07}}, sParseCase{"MR-1:-1", 0, 0xFF, {0xFF}}));

TEST(SlotPathParse, NullTextIsAnEmptyPath)
{
    cSlotPath path = makePath(0x10, {0x08});
    tTumoStatus status;
    path.setFromText(nullptr, status);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(path.rootBus(), 0);
    EXPECT_TRUE(path.elements().empty());
}

struct sFormatCase {
    uint8_t rootBus;
    std::vector<uint8_t> steps;
    const char* text;
};

class SlotPathFormat : public testing::TestWithParam<sFormatCase> {};

TEST_P(SlotPathFormat, WritesTheTextAndReadsItBack)
{
    const sFormatCase& c = GetParam();
    const cSlotPath path = makePath(c.rootBus, c.steps);
    tTumoStatus status;

    cAllocator buffer;
    buffer.append("left over from before, longer than any slot path", status);
    path.toText(buffer, status);
    EXPECT_STREQ(buffer.c_str(), c.text);
    EXPECT_EQ(buffer.size(), std::strlen(c.text));

    std::string out = "old";
    path.toString(out, status);
    EXPECT_EQ(out, c.text);
    ASSERT_EQ(status.code, 0);

    cSlotPath parsed;
    parsed.setFromText(out.c_str(), status);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(parsed.rootBus(), c.rootBus);
    EXPECT_EQ(steps(parsed), c.steps);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SlotPathFormat,
    testing::Values(sFormatCase{0x05, {}, "MR05:"}, sFormatCase{0x1A, {0x10, 0x08}, "MR1A:10,08"},
                    sFormatCase{0xFF, {0x00}, "MRFF:00"},
                    sFormatCase{0x00, {0xAB, 0xCD, 0xEF, 0x01}, "MR00:AB,CD,EF,01"}));

struct sPushCase {
    uint8_t device;
    uint8_t function;
    uint8_t step;
};

class SlotPathPushChild : public testing::TestWithParam<sPushCase> {};

TEST_P(SlotPathPushChild, AddsTheStepAtTheFront)
{
    const sPushCase& c = GetParam();
    cSlotPath path = makePath(0, {0x10});
    tTumoStatus status;
    path.pushChild(c.device, c.function, status);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(steps(path), (std::vector<uint8_t>{c.step, 0x10}));
}

INSTANTIATE_TEST_SUITE_P(Steps, SlotPathPushChild,
                         testing::Values(sPushCase{31, 7, 0xFF}, sPushCase{0, 0, 0x00},
                                         sPushCase{3, 1, 0x19},
                                         // Not validated: device 32 is device 0.
                                         sPushCase{32, 0, 0x00}));

struct sRelativeCase {
    std::string text;
    int32_t code;
    std::vector<uint8_t> steps;
};

class SlotPathRelative : public testing::TestWithParam<sRelativeCase> {};

TEST_P(SlotPathRelative, AppliesTheItemsInOrder)
{
    const sRelativeCase& c = GetParam();
    cSlotPath path = makePath(0x02, {0x08, 0x10});
    tTumoStatus status;
    path.applyRelativePath(c.text, status);
    expectRecorded(status, c.code, "cSlotPath");
    EXPECT_EQ(steps(path), c.steps);
    EXPECT_EQ(path.rootBus(), 0x02);
}

INSTANTIATE_TEST_SUITE_P(
    Items, SlotPathRelative,
    testing::Values(sRelativeCase{"-,d3f1", 0, {0x19, 0x10}}, sRelativeCase{"-,-,-", 0, {}},
                    sRelativeCase{"", 0, {0x08, 0x10}},
                    sRelativeCase{"d0f0,", 0, {0x00, 0x08, 0x10}},
                    sRelativeCase{"d31f7,d32f0", 0, {0x00, 0xFF, 0x08, 0x10}},
                    // scanf's "%d" skips white space before each number.
                    sRelativeCase{"d 3f 1", 0, {0x19, 0x08, 0x10}},
                    // Anything after the function number is a third value.
                    sRelativeCase{"d3f1x", kMalformed, {0x08, 0x10}},
                    sRelativeCase{"d3f1 ", kMalformed, {0x08, 0x10}},
                    // Earlier items stay applied.
                    sRelativeCase{"d1f0,,d2f0", kMalformed, {0x08, 0x08, 0x10}},
                    sRelativeCase{",d1f0", kMalformed, {0x08, 0x10}},
                    sRelativeCase{"-,--", kMalformed, {0x10}},
                    sRelativeCase{"d3f", kMalformed, {0x08, 0x10}},
                    sRelativeCase{"D3F1", kMalformed, {0x08, 0x10}},
                    // A number beyond 32 bits is no number rather than whatever it wraps to.
                    sRelativeCase{"d4294967296f0", kMalformed, {0x08, 0x10}},
                    sRelativeCase{"d1f2147483648", kMalformed, {0x08, 0x10}},
                    sRelativeCase{"d2147483647f-2147483648", 0, {0xF8, 0x08, 0x10}},
                    // The text ends at an embedded NUL.
                    sRelativeCase{std::string("d1f0\0,d2f0", 10), 0, {0x08, 0x08, 0x10}}));

// Every operation, run against a status that already holds an error.
struct sOperation {
    const char* name;
    std::function<void(cSlotPath&, cAllocator&, std::string&, tTumoStatus&)> run;
};

class SlotPathAfterError : public testing::TestWithParam<sOperation> {};

TEST_P(SlotPathAfterError, ChangesNothing)
{
    cSlotPath path = makePath(0x03, {0x08, 0x10});
    tTumoStatus status;
    status.set(kMemoryFull, "kovyrmgr", "earlier", 12);
    const tTumoStatus before = status;
    cAllocator buffer;
    tTumoStatus fresh;
    buffer.append("kept", fresh);
    std::string out = "kept";

    GetParam().run(path, buffer, out, status);

    EXPECT_EQ(status.code, before.code);
    EXPECT_STREQ(status.component, before.component);
    EXPECT_STREQ(status.file, before.file);
    EXPECT_EQ(status.line, before.line);
    EXPECT_EQ(path.rootBus(), 0x03);
    EXPECT_EQ(steps(path), (std::vector<uint8_t>{0x08, 0x10}));
    EXPECT_STREQ(buffer.c_str(), "kept");
    EXPECT_EQ(out, "kept");
}

INSTANTIATE_TEST_SUITE_P(
    Operations, SlotPathAfterError,
    testing::Values(sOperation{"setFromText", [](cSlotPath& p, cAllocator&, std::string&,
                                                 tTumoStatus& s) { p.setFromText("MR1A:18", s); }},
                    sOperation{"toText", [](cSlotPath& p, cAllocator& b, std::string&,
                                            tTumoStatus& s) { p.toText(b, s); }},
                    sOperation{"toString", [](cSlotPath& p, cAllocator&, std::string& o,
                                              tTumoStatus& s) { p.toString(o, s); }},
                    sOperation{"pushChild", [](cSlotPath& p, cAllocator&, std::string&,
                                               tTumoStatus& s) { p.pushChild(1, 1, s); }},
                    sOperation{"applyRelativePath",
                               [](cSlotPath& p, cAllocator&, std::string&, tTumoStatus& s) {
                                   p.applyRelativePath("-,d1f1", s);
                               }}),
    [](const testing::TestParamInfo<sOperation>& info) { return std::string(info.param.name); });

// A path deeper than the steps held in place, as the text form gives it.
std::vector<uint8_t> deepSteps(size_t count)
{
    std::vector<uint8_t> many(count);
    for (size_t i = 0; i < count; ++i) {
        many[i] = static_cast<uint8_t>(i);
    }
    return many;
}

// Paths as deep as PCI paths are need no allocation at all; a deeper one grows in one
// block, and a failure of that block is recorded, never thrown.
TEST(SlotPathOutOfMemory, IsRecordedNotThrown)
{
    constexpr size_t kHeld = cSlotPath::kInlineSteps;
    tTumoStatus status;
    cSlotPath path = makePath(0x44, deepSteps(kHeld - 1));
    {
        cFailingAllocation failing;
        EXPECT_NO_THROW(path.pushChild(1, 0, status));
        EXPECT_NO_THROW(path.applyRelativePath("-,d1f0", status));
    }
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(path.elements().size(), kHeld);
    {
        cFailingAllocation failing;
        EXPECT_NO_THROW(path.applyRelativePath("-,d1f0,d2f0", status));
    }
    expectRecorded(status, kMemoryFull, "memoryAllocation");
    EXPECT_EQ(path.elements().size(), kHeld);
    EXPECT_EQ(path.elements().front(), 0x08);

    status = tTumoStatus();
    cSlotPath deep = makePath(0x1A, deepSteps(kHeld + 1));
    std::string deepText;
    deep.toString(deepText, status);
    ASSERT_EQ(status.code, 0);
    {
        cFailingAllocation failing;
        EXPECT_NO_THROW(path.setFromText(deepText.c_str(), status));
    }
    expectRecorded(status, kMemoryFull, "memoryAllocation");
    EXPECT_EQ(path.rootBus(), 0x1A);
    EXPECT_EQ(steps(path), deepSteps(kHeld));

    // Long enough that the string needs a block of its own.
    status = tTumoStatus();
    path = makePath(0, {1, 2, 3, 4, 5, 6});
    std::string out = "kept";
    {
        cFailingAllocation failing;
        EXPECT_NO_THROW(path.toString(out, status));
    }
    expectRecorded(status, kMemoryFull, "cSlotPath");
    EXPECT_EQ(out, "kept");
}

// Deeper than the steps held in place: every operation gives what a shallow path gives.
TEST(SlotPathDeep, BehavesAsAShallowPath)
{
    const std::vector<uint8_t> many = deepSteps(3 * cSlotPath::kInlineSteps);
    cSlotPath path = makePath(0x02, many);
    EXPECT_EQ(steps(path), many);
    tTumoStatus status;
    std::string text;
    path.toString(text, status);
    cAllocator buffer;
    path.toText(buffer, status);
    EXPECT_EQ(text, buffer.c_str());
    EXPECT_EQ(text.size(), path.textLength());

    cSlotPath parsed;
    parsed.setFromText(text.c_str(), status);
    EXPECT_EQ(steps(parsed), many);
    parsed.applyRelativePath("-,-,d0f1", status);
    EXPECT_EQ(status.code, 0);
    std::vector<uint8_t> expected(many.begin() + 2, many.end());
    expected.insert(expected.begin(), 0x01);
    EXPECT_EQ(steps(parsed), expected);

    cSlotPath copy = parsed;
    parsed.clear();
    EXPECT_TRUE(parsed.elements().empty());
    EXPECT_EQ(steps(copy), expected);
}

}  // namespace
