// The events that the trace carries for programs: every kind reads back as it was written,
// whatever its values hold and whatever the sentence before it says, and a line whose event is
// cut by the trace's line size keeps its event whole.

#include "kotumo/trace/tTraceEvent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kotumo/trace/tTrace.h"
#include "tests/support/cTraceCollector.h"

namespace nKoTumo_15_0 {
namespace {

// Values that the format must escape: its separator, quotes, backslashes, control bytes and
// UTF-8, and an empty one.
const char* const kAwkwardValues[] = {
    "plain", "a | b", "\"quoted\" \\ back", "tab\tand\nline", "", "Gerät | \x7f", "x=\"y\" z",
};

TEST(TraceEvent, EveryKindReadsBackWhatWasWritten)
{
    for (const sTraceEventKind& kind : kTraceEventKinds) {
        for (const char* value : kAwkwardValues) {
            // Names point into the kind's list: each ends at a blank, so copy them.
            std::vector<std::string> names;
            nTraceEventDetail::forEachFieldName(
                kind, [&](std::string_view name, bool) { names.emplace_back(name); });
            std::vector<sTraceField> fields;
            for (const std::string& name : names) {
                fields.push_back({name.c_str(), value});
            }
            const std::string message =
                std::string("a sentence | with a bar") + formatTraceEvent(kind.event, fields);
            const auto event = readTraceEvent(message);
            ASSERT_TRUE(event) << message;
            EXPECT_EQ(event->event(), kind.event) << message;
            for (const std::string& name : names) {
                EXPECT_EQ(event->field(name), value) << kind.name << " " << name;
            }
            EXPECT_EQ(traceEventSentence(message), "a sentence | with a bar");
        }
    }
}

TEST(TraceEvent, OptionalFieldsMayBeAbsentAndOthersNot)
{
    const std::string node =
        formatTraceEvent(eTraceEvent::kNodeNotEndpoint, {{"plugin", "P"}, {"node", "01:00.0"}});
    EXPECT_TRUE(readTraceEvent(node));
    EXPECT_EQ(readTraceEvent(node)->field("instance"), std::nullopt);
    const std::string device = formatTraceEvent(eTraceEvent::kCategoryZero, {{"plugin", "P"}});
    EXPECT_FALSE(readTraceEvent(device)) << device;
}

struct sMalformedCase {
    const char* name;
    const char* message;
};

class TraceEventMalformed : public ::testing::TestWithParam<sMalformedCase> {};

TEST_P(TraceEventMalformed, IsNoEvent)
{
    EXPECT_FALSE(readTraceEvent(GetParam().message)) << GetParam().message;
    EXPECT_EQ(traceEventSentence(GetParam().message), GetParam().message);
}

// clang-format off
const sMalformedCase kMalformedCases[] = {
    {"NoEvent", "session 1: opened"},
    {"UnknownKind", "s | no_such_kind a=\"1\""},
    {"UnknownField", "s | snapshot announced=\"1\" built=\"1\" left_out=\"0\" linked=\"0\" x=\"1\""},
    {"FieldTwice", "s | registration_skipped registration=\"a\" registration=\"b\""},
    {"AnotherCode", "s | category_zero code=\"no_map\" plugin=\"P\" device=\"01:00.0\""},
    {"NoCode", "s | category_zero plugin=\"P\" device=\"01:00.0\""},
    {"UnquotedValue", "s | plugin_started plugin=P devices=\"1\""},
    {"CutInAValue", "s | plugin_started plugin=\"P\" devices=\"1"},
    {"BadEscape", "s | registration_skipped registration=\"a\\q\""},
    {"CutEscape", "s | registration_skipped registration=\"a\\x4\""},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, TraceEventMalformed, ::testing::ValuesIn(kMalformedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TraceEvent, ALongSentenceIsCutBeforeItsEvent)
{
    nKoTestSupport::cTraceLines collector;
    tTrace trace(&collector);
    trace.speakTo(&collector);
    const std::string event =
        formatTraceEvent(eTraceEvent::kRegistrationSkipped, {{"registration", "R"}});
    const std::string sentence(tTrace::kLineSize * 2, 's');
    trace.writeEventLine({"kovyrmgr", "unit", 1}, event.c_str(), "%s", sentence.c_str());
    trace.speakTo(nullptr);
    ASSERT_FALSE(collector.lines.empty());
    EXPECT_LT(collector.lines.size(), tTrace::kLineSize);
    EXPECT_EQ(collector.lines.back(), '\n');
    const std::string line = collector.lines.substr(0, collector.lines.size() - 1);
    const auto read = readTraceEvent(line);
    ASSERT_TRUE(read) << line;
    EXPECT_EQ(read->field("registration"), "R");
}

}  // namespace
}  // namespace nKoTumo_15_0
