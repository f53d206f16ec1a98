// Whole sessions over a small machine decoded from the input: bridges with
// failure injection, built-in devices, test plug-ins with their answers. Every
// public attribute of every device, every port index from 0 to 255, through
// the seven exports. The answers keep the public contract: outputs only on
// success, texts inside the 256-byte buffer, ports below the port count only,
// handles sorted and found again, the high byte of a handle ignored, the same
// answer twice. The rest of the input is what happens before further sessions
// of the same manager: plug-in answers that change, openings that the bridge
// library refuses, plug-ins that call the library back. Every session keeps its
// own snapshot, identifiers advance only with sessions that open, and every call
// back is refused.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/support/cFuzzInput.h"
#include "fuzz/support/cMachineDecoder.h"
#include "hostwin/hostwinTest.h"
#include "include/kovyrmgr.h"

namespace {

using nKoFuzz::cFuzzInput;

// Fill for the caller's text buffer. It is not zero, so the terminator that queryText searches for
// can only come from the call.
constexpr unsigned char kUntouched = 0xA5;
// These attributes take no index, so their low byte is 0 and checkDevice expects attribute + 1 to
// be refused.
constexpr uint32_t kIntegerAttributes[] = {0x01006500, 0x01006600, 0x01006700,
                                           0x01006800, 0x01006900, 0x01006A00};
constexpr uint32_t kFixedStrings[] = {0x02006500, 0x02006600, 0x02006900, 0x02006A00,
                                      0x02006B00, 0x02006C00, 0x02006D00};
// The low byte is the port index: 0x02006700 + 255 is 0x020067FF, still below the next base.
constexpr uint32_t kIndexedStrings[] = {0x02006700, 0x02006800};

// Common form of a text or number answer, so that two answers compare with ==. The status takes
// part in the comparison, which keeps an error apart from an empty text.
struct sAnswer {
    int32_t status = 0;
    std::string text;
    bool operator==(const sAnswer&) const = default;
};

// The caller's 256 bytes exactly, on the heap, so that a longer write is reported.
sAnswer queryText(uint32_t session, uint32_t handle, uint32_t attribute)
{
    auto buffer = std::make_unique<char[]>(KOVYRMGR_STRING_BUFFER_SIZE);
    std::memset(buffer.get(), kUntouched, KOVYRMGR_STRING_BUFFER_SIZE);
    sAnswer answer;
    answer.status = vyrManager_getDeviceAttributeUTF8(session, handle, attribute, buffer.get());
    FUZZ_CHECK(answer.status <= 0);
    const void* nul = std::memchr(buffer.get(), '\0', KOVYRMGR_STRING_BUFFER_SIZE);
    const size_t end = answer.status == 0 ? static_cast<const char*>(nul) - buffer.get() + 1 : 0;
    FUZZ_CHECK(answer.status != 0 || nul != nullptr);
    // After an error `end` is 0 and the whole buffer must still hold the fill. After a success
    // with "abc" it is 4, and the bytes from index 4 on are checked.
    for (size_t i = end; i < KOVYRMGR_STRING_BUFFER_SIZE; ++i) {
        FUZZ_CHECK(static_cast<unsigned char>(buffer[i]) == kUntouched);
    }
    if (answer.status == 0) {
        answer.text = buffer.get();
    }
    return answer;
}

sAnswer queryNumber(uint32_t session, uint32_t handle, uint32_t attribute)
{
    // A failed query has to leave this value, which then becomes the answer's text. Failures with
    // the same status therefore compare equal.
    int32_t value = 0x5A5A5A5A;
    sAnswer answer;
    answer.status = vyrManager_getDeviceAttributeI32(session, handle, attribute, &value);
    FUZZ_CHECK(answer.status <= 0);
    if (answer.status != 0) {
        FUZZ_CHECK(value == 0x5A5A5A5A);
    }
    answer.text = std::to_string(value);
    return answer;
}

// Asks for the handles in three ways: with no array to learn the count, with room for one too few,
// and with the exact room. It then checks the list and looks up each handle by its parts.
std::vector<uint32_t> deviceHandles(uint32_t session)
{
    uint64_t count = 0;
    // The size query reports a buffer that is too small even when there are no devices, and still
    // fills in the count.
    FUZZ_CHECK(vyrManager_getDeviceHandles(session, nullptr, &count) ==
               kVyrManErrInsufficientBufferSize);
    FUZZ_CHECK(count < 0x1000000);
    if (count > 0) {
        uint64_t tooFew = count - 1;
        // The vector has one element more than the call is told about. With one device the stated
        // size is 0, yet data() is still a real pointer, so this is not taken for the size query.
        std::vector<uint32_t> small(tooFew + 1, 0x77777777);
        FUZZ_CHECK(vyrManager_getDeviceHandles(session, small.data(), &tooFew) ==
                   kVyrManErrInsufficientBufferSize);
        FUZZ_CHECK(tooFew == count);
        for (uint32_t handle : small) {
            FUZZ_CHECK(handle == 0x77777777);
        }
    }
    std::vector<uint32_t> handles(count);
    uint64_t given = count;
    uint32_t none = 0x77777777;  // an array of no elements, but not a null pointer
    // data() of an empty vector may be null, which would turn this into the size query above and
    // its error.
    FUZZ_CHECK(vyrManager_getDeviceHandles(session, count == 0 ? &none : handles.data(), &given) ==
               0);
    FUZZ_CHECK(none == 0x77777777);
    FUZZ_CHECK(given == count);
    for (size_t i = 0; i < handles.size(); ++i) {
        FUZZ_CHECK(handles[i] <= 0x00FFFFFF);
        if (i > 0) {
            // Strictly less, so the order check also rules out duplicates.
            FUZZ_CHECK(handles[i - 1] < handles[i]);
        }
        uint32_t found = 0;
        // A handle packs three bytes: 0x010203 is looked up as 1, 2 and 3, and the lookup must
        // give 0x010203 back.
        FUZZ_CHECK(vyrManager_getDeviceHandle(session, handles[i] >> 16, (handles[i] >> 8) & 0xFF,
                                              handles[i] & 0xFF, &found) == 0);
        FUZZ_CHECK(found == handles[i]);
    }
    return handles;
}

// Holds the answers for one device against each other and against its handle. It needs an open
// session and a handle from deviceHandles, whose high byte is 0, so that the OR below sets exactly
// the bits to be ignored.
void checkDevice(uint32_t session, uint32_t handle)
{
    for (uint32_t attribute : kIntegerAttributes) {
        const sAnswer answer = queryNumber(session, handle, attribute);
        FUZZ_CHECK(answer == queryNumber(session, handle | 0xA5000000, attribute));
        FUZZ_CHECK(queryNumber(session, handle, attribute + 1).status == kVyrManErrInvalidParam);
    }
    // These two integers have to agree with the handle itself: for 0x010203 they are 1 and 3.
    FUZZ_CHECK(queryNumber(session, handle, 0x01006800).text == std::to_string(handle >> 16));
    FUZZ_CHECK(queryNumber(session, handle, 0x01006A00).text == std::to_string(handle & 0xFF));
    const sAnswer ports = queryNumber(session, handle, kVyrManAttrDownstreamPortCount);
    FUZZ_CHECK(ports.status == 0);
    // The status is checked first, because after an error the text would be the marker from
    // queryNumber and not a count.
    const long portCount = std::stol(ports.text);
    FUZZ_CHECK(portCount >= 0);
    const sAnswer model = queryText(session, handle, kVyrManAttrModelName);
    // The model name may be too long for the buffer, which is the one error accepted for it.
    FUZZ_CHECK(model.status == 0 || model.status == kVyrManErrInsufficientBufferSize);
    for (uint32_t attribute : kFixedStrings) {
        const sAnswer answer = queryText(session, handle, attribute);
        FUZZ_CHECK(answer == queryText(session, handle | 0x5A000000, attribute));
        FUZZ_CHECK(queryText(session, handle, attribute + 1).status == kVyrManErrInvalidParam);
    }
    for (uint32_t base : kIndexedStrings) {
        for (uint32_t port = 0; port < 256; ++port) {
            const sAnswer answer = queryText(session, handle, base + port);
            // The equality works both ways. With two ports, indices 0 and 1 may fail for another
            // reason but not as an invalid parameter, and 2 to 255 must fail as exactly that.
            FUZZ_CHECK((answer.status == kVyrManErrInvalidParam) == (port >= portCount));
            FUZZ_CHECK(answer == queryText(session, handle, base + port));
        }
    }
}

// KOVYR_FUZZ_VERBOSE=1 lists what an input decodes to, for writing seeds.
void describe(uint32_t session, const std::vector<uint32_t>& handles)
{
    // Read once per process and tested for presence only, so a value of 0 also turns the listing
    // on.
    static const bool verbose = std::getenv("KOVYR_FUZZ_VERBOSE") != nullptr;
    if (!verbose) {
        return;
    }
    std::fprintf(stderr, "session %u: %zu devices\n", session, handles.size());
    for (uint32_t handle : handles) {
        std::fprintf(stderr, "  %06x model=%s name=%s upstream=%s ports=%s\n", handle,
                     queryText(session, handle, kVyrManAttrModelName).text.c_str(),
                     queryText(session, handle, kVyrManAttrDeviceName).text.c_str(),
                     queryText(session, handle, kVyrManAttrUpstreamPortSlotPath).text.c_str(),
                     queryNumber(session, handle, kVyrManAttrDownstreamPortCount).text.c_str());
    }
}

// A key no device has: the location integers still answer, nothing else does.
void checkAbsentDevice(uint32_t session, const std::vector<uint32_t>& handles)
{
    // Searches downwards from the highest 24-bit handle for one that is not in the list; in most
    // machines the first try is already free.
    uint32_t absent = 0x00FFFFFF;
    while (absent > 0 && std::find(handles.begin(), handles.end(), absent) != handles.end()) {
        --absent;
    }
    uint32_t found = 0;
    FUZZ_CHECK(vyrManager_getDeviceHandle(session, absent >> 16, (absent >> 8) & 0xFF,
                                          absent & 0xFF, &found) == kVyrManErrInvalidParam);
    FUZZ_CHECK(queryNumber(session, absent, 0x01006900).status == 0);
    FUZZ_CHECK(queryNumber(session, absent, kVyrManAttrHopsFromTerminal).status ==
               kVyrManErrInvalidParam);
    FUZZ_CHECK(queryText(session, absent, kVyrManAttrModelName).status == kVyrManErrInvalidParam);
    FUZZ_CHECK(queryText(session, absent, kVyrManAttrDownstreamPortName).status ==
               kVyrManErrInvalidParam);
}

// What a session's snapshot fixes: its devices and their model names.
struct sSnapshot {
    uint32_t session = 0;
    std::vector<uint32_t> handles;
    std::vector<sAnswer> models;
};

sSnapshot snapshotOf(uint32_t session)
{
    sSnapshot snapshot;
    snapshot.session = session;
    snapshot.handles = deviceHandles(session);
    for (uint32_t handle : snapshot.handles) {
        snapshot.models.push_back(queryText(session, handle, kVyrManAttrModelName));
    }
    return snapshot;
}

// Opens one more session, which has to get the expected identifier, and checks its devices in
// full. A status above 0 is a warning and counts as opened.
sSnapshot openAnother(uint32_t flags, uint32_t expected)
{
    uint32_t session = 0xDEADBEEF;
    FUZZ_CHECK(vyrManager_initialize(flags, &session) >= 0);
    FUZZ_CHECK(session == expected);
    sSnapshot snapshot = snapshotOf(session);
    describe(session, snapshot.handles);
    for (uint32_t handle : snapshot.handles) {
        checkDevice(session, handle);
    }
    return snapshot;
}

void refusedOpen(nKoFuzz::cMachineDecoder& machine, uint32_t flags)
{
    // The decoder returns the status that its refusal must lead to, so the check below is for that
    // exact code.
    const int32_t refusal = machine.refuseBridgeSessions();
    uint32_t session = 0xDEADBEEF;
    FUZZ_CHECK(vyrManager_initialize(flags, &session) == refusal);
    FUZZ_CHECK(session == 0xDEADBEEF);
    // Without this the refusal would stay in force and a later kOpen step would fail.
    machine.allowBridgeSessions();
}

// kStepKinds is not a step but their number, the bound for pickSmall, so it has to stay last.
enum eStep { kOpen, kChangeAnswers, kRefusedOpen, kCallBacks, kStepKinds };

}  // namespace

// libFuzzer calls this once per process, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    nKoFuzz::cMachineDecoder::pinModules();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    cFuzzInput input(data, size);
    // The first byte of the input gives the low flag bits; the bit that skips the install wait is
    // set for any input. The machine and then the steps follow in the input, so a change in this
    // order changes the meaning of existing seeds.
    const uint32_t flags = input.byte() | kVyrManInitNoInstallWait;

    uint32_t session = 0xDEADBEEF;
    nKoFuzz::cMachineDecoder machine(input);
    machine.write();
    const int32_t opened = vyrManager_initialize(flags, &session);
    // Without an open session, queries answer with a software fault whatever identifier they are
    // given.
    if (opened < 0) {
        FUZZ_CHECK(session == 0xDEADBEEF);
        FUZZ_CHECK(queryNumber(1, 0, 0x01006800).status == kVyrManErrSoftwareFault);
        hostwin_clearRegistry();
        return 0;
    }
    // Leaving out the no-warning flag is itself answered with a warning, a status above 0, though
    // the session is open.
    FUZZ_CHECK(opened == ((flags & kVyrManInitNoWarning) != 0 ? 0 : kVyrManWarnFlagBit0Clear));
    // Identifiers start at 1 again for each input, which relies on the loop at the end finalizing
    // the sessions of the input before.
    FUZZ_CHECK(session == 1);
    std::vector<sSnapshot> sessions = {snapshotOf(session)};
    describe(session, sessions[0].handles);
    for (uint32_t handle : sessions[0].handles) {
        checkDevice(session, handle);
    }
    checkAbsentDevice(session, sessions[0].handles);
    // While a session is open, an unknown identifier is an invalid parameter; the software fault
    // is kept for a library with no session.
    FUZZ_CHECK(queryNumber(session + 1, 0, 0x01006800).status == kVyrManErrInvalidParam);
    int notification = 0;
    FUZZ_CHECK(vyrManager_waitForNotification(0, &notification) ==
               kVyrManErrNotificationsNotAvailable);

    const unsigned steps = input.pickSmall(16);
    for (unsigned step = 0; step < steps; ++step) {
        switch (input.pickSmall(kStepKinds)) {
            case kOpen:
                // The expected identifier follows the last session that opened, so a refused
                // opening in between must not use one up.
                sessions.push_back(openAnother(flags, sessions.back().session + 1));
                break;
            case kChangeAnswers:
                machine.changePluginAnswers();
                break;
            case kRefusedOpen:
                refusedOpen(machine, flags);
                break;
            case kCallBacks: {
                const std::vector<uint32_t>& handles = sessions.front().handles;
                // With no devices, handle 0 stands in, since there is nothing for pickSmall to
                // choose from.
                const uint32_t handle =
                    handles.empty() ? 0 : handles[input.pickSmall(handles.size())];
                // Identifiers run from 1 without gaps, so 1 plus an index below sessions.size()
                // names a session that is open.
                machine.askForCallBacks(1 + input.pickSmall(sessions.size()), handle);
                break;
            }
        }
    }
    // Asks the sessions again after the last step. Changed plug-in answers may show in sessions
    // opened later, but not in one that was already open.
    for (const sSnapshot& earlier : sessions) {
        const sSnapshot now = snapshotOf(earlier.session);
        FUZZ_CHECK(now.handles == earlier.handles);
        FUZZ_CHECK(now.models == earlier.models);
    }
    FUZZ_CHECK(nKoFuzz::cMachineDecoder::callBacksWereRefused());

    for (const sSnapshot& each : sessions) {
        vyrManager_finalize(each.session);
    }
    // Once the last session is closed, the first identifier gets the software fault and no longer
    // a normal answer.
    FUZZ_CHECK(queryNumber(session, 0, 0x01006800).status == kVyrManErrSoftwareFault);
    FUZZ_CHECK(vyrManager_waitForNotification(0, &notification) == kVyrManErrSoftwareFault);
    hostwin_clearRegistry();
    return 0;
}
