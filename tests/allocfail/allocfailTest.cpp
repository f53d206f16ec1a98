// A session on a realistic machine with every attribute read, run again and again with the n-th
// allocation of the library failing, for n = 1, 2, ... until a run meets no failure. Each run ends
// in success or in a negative status, answers that succeed are the answers of an undisturbed run,
// no manager is left behind, and the sanitizers see no leak and no fault.

#include <sanitizer/lsan_interface.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "tests/allocfail/cAllocationFailure.h"
#include "hostwin/hostwinTest.h"
#include "include/kovyrmgr.h"
#include "tests/support/cMachineFixture.h"
#include "tests/support/statusNames.h"
#include "tests/support/systemExports.h"
#include "tests/support/systemMachine.h"

extern "C" __attribute__((weak)) int __lsan_do_recoverable_leak_check();

namespace nKoAllocFailTest {
namespace {

const uint32_t kIndexedTexts[] = {kVyrManAttrDownstreamPortSlotPath, kVyrManAttrDownstreamPortName};
// Ports asked of every device: the realistic machine has at most two, and one beyond fails.
constexpr uint32_t kPortsAsked = 3;

struct sAnswer {
    nKoTestSupport::sStatus status = 0;
    std::string value;
};
using tQuery = std::tuple<uint32_t, uint32_t>;  // handle, attribute

struct sRun {
    int32_t opened = 0;
    std::vector<uint32_t> handles;
    std::map<tQuery, sAnswer> answers;
    int32_t notification = 0;
};

using nKoSystemTest::managerExists;

std::vector<uint32_t> readHandles(uint32_t session)
{
    uint64_t count = 0;
    if (vyrManager_getDeviceHandles(session, nullptr, &count) != kVyrManErrInsufficientBufferSize) {
        return {};
    }
    std::vector<uint32_t> handles(count + 1);
    if (vyrManager_getDeviceHandles(session, handles.data(), &count) != 0) {
        return {};
    }
    handles.resize(count);
    return handles;
}

sRun runSession(const std::vector<uint32_t>& asked)
{
    sRun run;
    uint32_t session = 0;
    run.opened = vyrManager_initialize(kVyrManInitNoWarning | kVyrManInitNoInstallWait, &session);
    if (run.opened < 0) {
        return run;
    }
    run.handles = readHandles(session);
    for (const uint32_t handle : asked) {
        uint32_t found = 0;
        const int32_t status = vyrManager_getDeviceHandle(
            session, handle >> 16, (handle >> 8) & 0xFF, handle & 0xFF, &found);
        run.answers[{handle, 0}] = {status, std::to_string(found)};
        for (const uint32_t attribute : nKoSystemTest::kEveryIntegerAttribute) {
            int32_t value = -7;
            const int32_t result =
                vyrManager_getDeviceAttributeI32(session, handle, attribute, &value);
            run.answers[{handle, attribute}] = {result, std::to_string(value)};
        }
        auto readText = [&](uint32_t attribute) {
            char buffer[KOVYRMGR_STRING_BUFFER_SIZE] = {};
            const int32_t result =
                vyrManager_getDeviceAttributeUTF8(session, handle, attribute, buffer);
            run.answers[{handle, attribute}] = {result, buffer};
        };
        for (const uint32_t attribute : nKoSystemTest::kEveryFixedText) {
            readText(attribute);
        }
        for (const uint32_t base : kIndexedTexts) {
            for (uint32_t port = 0; port < kPortsAsked; ++port) {
                readText(base + port);
            }
        }
    }
    int unused = 0;
    run.notification = vyrManager_waitForNotification(0, &unused);
    vyrManager_finalize(session);
    return run;
}

// What an undisturbed run answered is the only success a disturbed one may give, where a device
// left out can only take answers away (`exact`).
void expectConsistent(const sRun& reference, const sRun& run, uint64_t failAt, bool exact)
{
    SCOPED_TRACE(testing::Message() << "allocation " << failAt << " failed");
    EXPECT_FALSE(managerExists());
    EXPECT_TRUE(run.opened == 0 || run.opened < 0) << run.opened;
    if (run.opened < 0 || !exact) {
        for (const auto& entry : run.answers) {
            EXPECT_LE(entry.second.status, 0);
        }
        return;
    }
    const std::set<uint32_t> known(reference.handles.begin(), reference.handles.end());
    for (const uint32_t handle : run.handles) {
        EXPECT_TRUE(known.count(handle)) << std::hex << handle;
    }
    for (const auto& [query, answer] : run.answers) {
        const sAnswer& expected = reference.answers.at(query);
        EXPECT_LE(answer.status, 0);
        if (answer.status != 0) {
            continue;
        }
        SCOPED_TRACE(nKoTestSupport::handleName(std::get<0>(query)) + ", " +
                     nKoTestSupport::attributeName(std::get<1>(query)));
        EXPECT_EQ(expected.status, 0);
        EXPECT_EQ(answer.value, expected.value);
    }
    EXPECT_LT(run.notification, 0);
}

// The machines: the realistic one of the system tests, written through the fixture, and the
// example machines, whose longer names make the library's strings reach the heap.
struct sMachine {
    const char* name;
    const char* regFile;  // below examples/machines; null: the realistic machine
    // False where losing a device can also add answers: of two devices with one terminal name,
    // neither is listed, but the survivor is when the other one fails to build.
    bool exact = true;
};

void PrintTo(const sMachine& machine, std::ostream* out)
{
    *out << machine.name;
}

class AllocationFailure : public testing::TestWithParam<sMachine> {};

TEST_P(AllocationFailure, EveryAllocationOfASessionMayFail)
{
    nKoTestSupport::cMachineFixture machine;
    if (GetParam().regFile == nullptr) {
        nKoSystemTest::addRealisticMachine(machine);
    } else {
        const std::string path =
            std::string(KOVYR_SOURCE_DIR "/examples/machines/") + GetParam().regFile;
        const char* error = hostwin_loadRegistryFile(path.c_str());
        ASSERT_EQ(error, nullptr) << error;
    }
    // An undisturbed run first, also so that one-time set-up of the process is done; then every
    // device it lists and one it does not.
    std::vector<uint32_t> asked = runSession({}).handles;
    ASSERT_FALSE(asked.empty());
    asked.push_back(0x00FEFEFE);
    const sRun reference = runSession(asked);
    ASSERT_EQ(reference.opened, 0);
    nKoAllocFail::arm(0);
    const sRun counted = runSession(asked);
    const uint64_t allocations = nKoAllocFail::disarm();
    ASSERT_GT(allocations, 0u) << "no allocation of the library was seen";
    ASSERT_EQ(counted.answers.size(), reference.answers.size());

    uint64_t failAt = 1;
    uint64_t failedOpens = 0;
    for (;; ++failAt) {
        nKoAllocFail::arm(failAt);
        const sRun run = runSession(asked);
        nKoAllocFail::disarm();
        if (!nKoAllocFail::injected()) {
            break;
        }
        failedOpens += run.opened < 0 ? 1 : 0;
        expectConsistent(reference, run, failAt, GetParam().exact);
        if (std::getenv("KOVYR_ALLOCFAIL_EACH") && __lsan_do_recoverable_leak_check != nullptr) {
            EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "after run " << failAt;
        }
        if (HasFailure()) {
            break;
        }
    }
    std::printf(
        "%s: allocations of one run: %llu; runs with a failed allocation: %llu, of which "
        "the session did not open: %llu\n",
        GetParam().name, static_cast<unsigned long long>(allocations),
        static_cast<unsigned long long>(failAt - 1), static_cast<unsigned long long>(failedOpens));
    EXPECT_EQ(failAt - 1, allocations);
    if (GetParam().regFile != nullptr) {
        hostwin_clearRegistry();
    }
    if (__lsan_do_recoverable_leak_check != nullptr) {
        EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Machines, AllocationFailure,
                         testing::Values(sMachine{"realistic", nullptr},
                                         sMachine{"switch_fanout", "switch-fanout.reg"},
                                         sMachine{"external_plugin", "external-plugin.reg"},
                                         sMachine{"duplicate_names", "duplicate-names.reg", false},
                                         sMachine{"incomplete", "incomplete.reg"}),
                         [](const testing::TestParamInfo<sMachine>& info) {
                             return info.param.name;
                         });

}  // namespace
}  // namespace nKoAllocFailTest
