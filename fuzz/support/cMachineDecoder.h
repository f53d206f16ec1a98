#pragma once
// Decodes a fuzz input into a small machine in the host registry: bridges of
// the stand-in bridge library (with its failure injection), devices for the
// built-in plug-in, and registered test plug-ins with their answers.

#include <cstdint>
#include <string>

#include "fuzz/support/cFuzzInput.h"

namespace nKoFuzz {

class cMachineDecoder {
public:
    explicit cMachineDecoder(cFuzzInput& input) : input(input) {}
    // Clears the registry and writes the machine.
    void write();

    // Between sessions: new answers for one registered plug-in (its count or one device's
    // values), seen at the next enumeration.
    void changePluginAnswers();
    // One registered plug-in calls every export back from some of its functions, naming the
    // session and device given.
    void askForCallBacks(uint32_t session, uint32_t handle);
    // Each call back recorded so far was refused by every export it made.
    static bool callBacksWereRefused();
    // The bridge library refuses the next session openings with the status returned, until
    // allowBridgeSessions.
    int32_t refuseBridgeSessions();
    static void allowBridgeSessions();

    // The folder of the running program, where the build puts every module.
    static std::string binaryDirectory();
    // Keeps the bridge library and the test plug-ins loaded for the whole run, so
    // that a session's unloading never unmaps instrumented code.
    static void pinModules();

private:
    void writeBridges();
    void writeBridgeInjection();
    void writeBuiltinDevice(unsigned index);
    void writePlugin(const char* instance);
    void writePluginDevice(const std::string& key);
    std::string relativePath();
    std::string someText();
    int32_t someStatus();
    // An instance whose plug-in the machine registered, or null.
    const char* registeredPlugin();

    cFuzzInput& input;
};

}  // namespace nKoFuzz
