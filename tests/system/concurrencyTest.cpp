// Threads on sessions of their own and of others, and the last session closing under queries.
// Meant for the sanitizer builds: what fails here is a report, a crash or a wrong status.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "include/kovyrmgr.h"
#include "kotumo/win32.h"
#include "tests/support/systemExports.h"
#include "tests/support/systemMachine.h"

namespace nKoSystemTest {
namespace {

// Every attribute of every device of the realistic machine, read once.
struct sSnapshot {
    std::vector<int32_t> statuses;
    std::vector<std::string> texts;
};

const uint32_t kTextAttributes[] = {
    kVyrManAttrUpstreamPortSlotPath,   kVyrManAttrUpstreamPortName, kVyrManAttrDownstreamPortName,
    kVyrManAttrDownstreamPortSlotPath, kVyrManAttrDeviceName,       kVyrManAttrTerminalDeviceName,
    kVyrManAttrTerminalPortName,       kVyrManAttrModelName,        kVyrManAttrChainName};
const uint32_t kIntegerAttributes[] = {kVyrManAttrHopsFromTerminal, kVyrManAttrDownstreamPortCount,
                                       kVyrManAttrDeviceCategory, kVyrManAttrPciBusNumber};

sSnapshot readAll(uint32_t session)
{
    sSnapshot snapshot;
    for (const uint32_t handle : kRealisticHandles) {
        for (const uint32_t attribute : kTextAttributes) {
            char buffer[KOVYRMGR_STRING_BUFFER_SIZE] = {};
            snapshot.statuses.push_back(
                vyrManager_getDeviceAttributeUTF8(session, handle, attribute, buffer));
            snapshot.texts.emplace_back(buffer);
        }
        for (const uint32_t attribute : kIntegerAttributes) {
            int32_t value = 0;
            snapshot.statuses.push_back(
                vyrManager_getDeviceAttributeI32(session, handle, attribute, &value));
            snapshot.texts.push_back(std::to_string(value));
        }
    }
    return snapshot;
}

bool sameSnapshot(const sSnapshot& a, const sSnapshot& b)
{
    return a.statuses == b.statuses && a.texts == b.texts;
}

TEST(Concurrency, QueriesOnOwnSessionsWhileOthersOpenAndClose)
{
    cMachineFixture machine;
    addRealisticMachine(machine);
    cSession keeper;
    ASSERT_EQ(keeper.status, 0);
    const sSnapshot expected = readAll(keeper.id);

    std::atomic<int> mismatches{0};
    std::atomic<int> failedOpens{0};
    std::vector<std::thread> threads;
    for (int reader = 0; reader < 4; ++reader) {
        threads.emplace_back([&] {
            cSession own;
            if (own.status != 0) {
                ++failedOpens;
                return;
            }
            for (int round = 0; round < 30; ++round) {
                if (!sameSnapshot(readAll(own.id), expected) ||
                    !sameSnapshot(readAll(keeper.id), expected)) {
                    ++mismatches;
                }
            }
        });
    }
    for (int churner = 0; churner < 2; ++churner) {
        threads.emplace_back([&] {
            for (int round = 0; round < 30; ++round) {
                cSession passing;
                if (passing.status != 0) {
                    ++failedOpens;
                    continue;
                }
                if (handlesOf(passing.id) != kRealisticHandles) {
                    ++mismatches;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(failedOpens.load(), 0);
}

TEST(Concurrency, SessionsClosedUnderRunningQueries)
{
    // No session keeps the manager: it is created and destroyed over and over while other
    // threads query whatever identifiers may be open, and one thread closes them at random.
    cMachineFixture machine;
    addRealisticMachine(machine);
    const std::set<int32_t> allowed = {0, kVyrManErrSoftwareFault, kVyrManErrInvalidParam,
                                       kVyrManErrInsufficientBufferSize};
    std::atomic<bool> stop{false};
    std::atomic<int> unexpected{0};
    std::atomic<int> wrongValues{0};
    std::vector<std::thread> queriers;
    for (int querier = 0; querier < 3; ++querier) {
        queriers.emplace_back([&, querier] {
            uint32_t session = uint32_t(querier);
            while (!stop) {
                session = session % 4 + 1;
                char buffer[KOVYRMGR_STRING_BUFFER_SIZE] = {};
                const int32_t status = vyrManager_getDeviceAttributeUTF8(
                    session, 0x070000, kVyrManAttrDeviceName, buffer);
                if (allowed.count(status) == 0) {
                    ++unexpected;
                }
                if (status == 0 && std::strcmp(buffer, "HostPortADev2") != 0) {
                    ++wrongValues;
                }
                uint64_t count = 0;
                if (allowed.count(vyrManager_getDeviceHandles(session, nullptr, &count)) == 0) {
                    ++unexpected;
                }
                if (querier == 0) {
                    vyrManager_finalize(session);
                }
            }
        });
    }
    std::vector<std::thread> churners;
    for (int churner = 0; churner < 2; ++churner) {
        churners.emplace_back([&] {
            for (int round = 0; round < 40; ++round) {
                uint32_t session = 0;
                const int32_t status = vyrManager_initialize(kVyrManInitNoWarning, &session);
                if (status != 0) {
                    ++unexpected;
                    continue;
                }
                vyrManager_finalize(session);
            }
        });
    }
    for (std::thread& thread : churners) {
        thread.join();
    }
    stop = true;
    for (std::thread& thread : queriers) {
        thread.join();
    }
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_EQ(wrongValues.load(), 0);
    // Whatever the closer did, every session is gone and the manager with it.
    for (uint32_t session = 1; session <= 4; ++session) {
        vyrManager_finalize(session);
    }
    uint64_t count = 0;
    EXPECT_EQ(sStatus(vyrManager_getDeviceHandles(1, nullptr, &count)), kVyrManErrSoftwareFault);
}

// A DWORD value of the registry, 0 when it cannot be read.
uint32_t readDword(const std::string& keyPath, const char* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS) {
        return 0;
    }
    DWORD value = 0;
    DWORD size = sizeof value;
    DWORD type = 0;
    const LSTATUS status =
        RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS && type == REG_DWORD ? value : 0;
}

TEST(Concurrency, LastSessionClosedUnderASlowPluginCall)
{
    // A caller that breaks the rules: the last session is closed, and the next one opened,
    // while a query of it is still inside a slow plug-in. The close waits for the query, so
    // the plug-in never sees two managers: no call of it overlaps another, and the next
    // session finds the plug-in's device, which it only reports while it is initialised.
    cMachineFixture machine;
    addRealisticMachine(machine);
    const std::string plugin = testPluginKey("kovyrtestplugin_a");
    machine.setString(testPluginDevice("kovyrtestplugin_a", 0), "TerminalDeviceName", "Zed");
    machine.setDword(plugin, "CountsOnlyWhenInitialized", 1);
    machine.setDword(plugin, "Overlaps", 0);
    uint32_t first = 0;
    ASSERT_EQ(sStatus(vyrManager_initialize(kVyrManInitNoWarning, &first)), 0);
    machine.setString(plugin, "Calls", "");
    machine.setDword(plugin, "DelayMilliseconds", 300);

    std::atomic<int32_t> slowStatus{1};
    std::string slowName;
    std::thread slow([&] {
        char buffer[KOVYRMGR_STRING_BUFFER_SIZE] = {};
        slowStatus = vyrManager_getDeviceAttributeUTF8(first, 0x090000,
                                                       kVyrManAttrTerminalDeviceName, buffer);
        slowName = buffer;
    });
    // The call has started once it is on record; every later call is quick again.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (cMachineFixture::readString(plugin, "Calls").find("utf8(") == std::string::npos &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    machine.setDword(plugin, "DelayMilliseconds", 0);
    vyrManager_finalize(first);
    {
        cSession next;
        EXPECT_EQ(next.status, 0);
        EXPECT_EQ(handlesOf(next.id), kRealisticHandles);
    }
    slow.join();
    EXPECT_EQ(slowStatus.load(), 0);
    EXPECT_EQ(slowName, "Zed");
    EXPECT_EQ(readDword(plugin, "Overlaps"), 0u);
    uint64_t count = 0;
    EXPECT_EQ(sStatus(vyrManager_getDeviceHandles(1, nullptr, &count)), kVyrManErrSoftwareFault);
}

}  // namespace
}  // namespace nKoSystemTest
