// vyrls: shows the link endpoint devices that kovyrmgr finds, through nothing
// but the library's public interface. The command line is read by Options; here
// each mode is run.

#include "include/kovyrmgr.h"
#include "tools/vyrls/StatusText.h"
#include "tools/vyrls/TextUtil.h"
#include "tools/vyrls/views/Views.h"
#include "tools/vyrls/check/CheckView.h"
#include "tools/vyrls/LibraryVersion.h"
#include "tools/vyrls/metrics/MetricsView.h"
#include "tools/vyrls/cLinkReader.h"
#include "tools/vyrls/check/cEnumerationCheck.h"
#include "tools/vyrls/capture/cCapture.h"
#include "tools/vyrls/expect/cExpectation.h"
#include "tools/vyrls/check/cPluginCheck.h"
#include "tools/vyrls/cStatusError.h"
#include "tools/vyrls/check/cTraceCapture.h"
#include "tools/vyrls/cVyrSession.h"
#include "tools/vyrls/watch/cWatch.h"
#include "tools/vyrls/vyrlsConsole.h"
#include "tools/vyrls/Options.h"

#include <cstdlib>
#include <exception>
#include <sstream>
#include <optional>
#include <string>
#include <vector>

namespace nKoVyrLs_15_0 {
namespace {

// Differences, failed reads and errors all end in 1. Status 2 is kept for a bad command line or
// expected file, so a script can tell wrong input from a finding about the machine.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Reads that failed for another reason than a missing value go to stderr.
bool reportFailedReads(std::ostream& err, const std::vector<sDeviceRecord>& devices)
{
    // Remembers that at least one read failed while the loop goes on, so each failure gets its own
    // line. The caller decides whether that changes the exit status.
    bool any = false;
    for (const sDeviceRecord& device : devices) {
        for (const sFailedRead& read : failedReads(device)) {
            err << "vyrls: " << formatLocation(device.handle) << " " << read.key << ": "
                << statusText(read.status) << '\n';
            any = true;
        }
    }
    return any;
}

int showDevice(std::ostream& out, std::ostream& err, const cVyrSession& session,
               const sOptions& options)
{
    // A vector of one, because the link and failure helpers work on lists; front() therefore has
    // an element to return.
    std::vector<sDeviceRecord> records = {
        session.readDevice(session.findDevice(options.bus, options.device, options.function))};
    readLinks(records);
    printDevice(out, records.front());
    return reportFailedReads(err, records) ? kExitFailure : EXIT_SUCCESS;
}

void printDifferences(std::ostream& out, const sOptions& options,
                      const std::vector<sDeviceRecord>& devices,
                      const std::vector<sDifference>& differences)
{
    if (options.json) {
        // Tested before the empty case, so JSON output is a document even when nothing differs.
        out << jsonDocument(differencesJson(differences));
    } else if (differences.empty()) {
        out << "as expected: " << devices.size() << " devices\n";
    } else {
        for (const sDifference& difference : differences) {
            out << difference.text << '\n';
        }
    }
}

int checkExpectation(std::ostream& out, std::ostream& err, const cVyrSession& session,
                     const sOptions& options)
{
    // Read before the devices are, so a bad file ends the run through describeFailure with status
    // 2 and no device read.
    const cExpectation expectation = cExpectation::fromFile(options.expectFile);
    const std::vector<sDeviceRecord> devices = session.readDevices();
    const std::vector<sDifference> differences = expectation.compare(devices);
    printDifferences(out, options, devices, differences);
    // The result is dropped on purpose of the exit status: with --expect it answers only whether
    // the rack matches, while failed reads still show on stderr.
    reportFailedReads(err, devices);
    return differences.empty() ? EXIT_SUCCESS : kExitFailure;
}

// To FILE beside it and renamed over it, else to `out`.
void emitMetrics(std::ostream& out, const sOptions& options, const sMetricsInput& input)
{
    // The text is complete before either target is touched, so an exception while building it
    // leaves an earlier metrics file as it was.
    const std::string text = metricsText(input);
    if (options.metricsFile.empty()) {
        out << text;
    } else {
        writeMetricsFile(options.metricsFile, text);
    }
}

// Lines go out as they come; the watch ends cleanly on Ctrl+C.
int watch(const sOptions& options)
{
    catchInterrupt();
    // A copy, since the options are const and the metrics callback has to be added.
    sWatchOptions watchOptions = options.watch;
    if (options.metrics) {
        // Holding the options by reference is sound because run() below returns before this
        // function does, so the callback is not called after they are gone.
        watchOptions.polled = [&options](const sPollResult& poll) {
            sMetricsInput input;
            input.opened = poll.opened;
            input.status = poll.status;
            input.devices = poll.devices;
            input.trace = parseEnumerationTrace(poll.trace);
            // A metrics file that cannot be written costs one line and not the watch. The line
            // goes straight to stderr because main's buffers are written only when the whole run
            // is over.
            try {
                writeMetricsFile(options.metricsFile, metricsText(input));
            } catch (const std::exception& error) {
                writeStandardError(std::string("vyrls: ") + error.what() + "\n");
            }
        };
    }
    return cWatch(watchOptions, writeStandardOutput, waitUnlessInterrupted).run() ? EXIT_SUCCESS
                                                                                  : kExitFailure;
}

// --metrics, alone or with --expect: one traced session, whose state goes out as metrics
// even when it cannot be opened, so that a fleet sees a broken machine, not a stale file.
int runMetrics(std::ostream& out, std::ostream& err, const sOptions& options)
{
    // Optional because a cExpectation can only be made from a file or text. Loading it first means
    // that a bad file throws before a session is opened or metrics are written.
    std::optional<cExpectation> expectation;
    if (options.mode == eMode::kExpect) {
        expectation = cExpectation::fromFile(options.expectFile);
    }
    sMetricsInput input;
    int status = EXIT_SUCCESS;
    {
        // Declared outside the try block so that it exists before the session opens and is still
        // there after the session has been destroyed, on success and on failure alike. The
        // messages must be taken inside this block, while the trace lives.
        const cTraceCapture trace;
        try {
            const cVyrSession session(options.flags);
            input.devices = session.readDevices();
            // Set last, so a cStatusError from readDevices() also counts as not opened and leaves
            // the device list empty. Other exceptions pass on to main, and then no metrics go out.
            input.opened = true;
        } catch (const cStatusError& error) {
            err << "vyrls: " << error.what() << ": " << statusText(error.code()) << '\n';
            input.status = error.code();
            status = kExitFailure;
        }
        input.trace = parseEnumerationTrace(trace.messages());
    }
    if (input.opened && reportFailedReads(err, input.devices)) {
        status = kExitFailure;
    }
    if (expectation && input.opened) {
        input.differences = expectation->compare(input.devices);
        // Replaces the status set for failed reads: one failed read with no differences gives 0,
        // as in checkExpectation. A session that did not open skips this block and keeps its
        // failure status.
        status = input.differences->empty() ? EXIT_SUCCESS : kExitFailure;
        // Without a metrics file the metrics themselves go to `out`, and difference lines would
        // mix with them; the differences then travel only in the input.
        if (!options.metricsFile.empty()) {
            printDifferences(out, options, input.devices, *input.differences);
        }
    }
    emitMetrics(out, options, input);
    return status;
}

int runCheck(std::ostream& out, const sOptions& options)
{
    const sPluginCheckReport plugins = cPluginCheck().run();
    const sEnumerationReport enumeration = checkEnumeration(options.flags);
    if (options.json) {
        printCheckJson(out, plugins, enumeration);
    } else {
        printCheck(out, plugins, enumeration);
    }
    // One sum covers both reports: 0 + 0 succeeds, 2 + 1 fails.
    return plugins.problems() + enumeration.problems() == 0 ? EXIT_SUCCESS : kExitFailure;
}

// The tree, list, JSON, Graphviz or SVG view of one session.
int showDevices(std::ostream& out, std::ostream& err, const cVyrSession& session,
                const sOptions& options)
{
    const std::vector<sDeviceRecord> devices = session.readDevices();
    switch (options.mode) {
        case eMode::kList:
            printList(out, devices);
            break;
        case eMode::kJson:
            printJson(out, devices);
            break;
        case eMode::kDot:
            printDot(out, devices);
            break;
        case eMode::kSvg:
            printSvg(out, devices);
            break;
        // The tree is the fallback for every mode without a case here; run() has already taken
        // kDevice and kExpect elsewhere.
        default:
            printTree(out, devices);
            break;
    }
    return reportFailedReads(err, devices) ? kExitFailure : EXIT_SUCCESS;
}

int run(std::ostream& out, std::ostream& err, const sOptions& options)
{
    switch (options.mode) {
        case eMode::kHelp:
            out << usageText();
            return EXIT_SUCCESS;
        case eMode::kVersion:
            out << "vyrls " << KOVYRMGR_VERSION_STRING << '\n' << loadedLibraryVersion() << '\n';
            return EXIT_SUCCESS;
        case eMode::kCapture:
            return runCapture(err, options.captureFile);
        case eMode::kCheck:
            return runCheck(out, options);
        case eMode::kWatch:
            return watch(options);
        default:
            break;
    }
    // Must precede the kExpect test below, since runMetrics does its own comparison. The modes
    // returned from the switch never get here, which is why watch() looks at the metrics option
    // itself.
    if (options.metrics) {
        return runMetrics(out, err, options);
    }
    if (options.mode == eMode::kDevice || options.mode == eMode::kExpect) {
        const cVyrSession session(options.flags);
        return options.mode == eMode::kDevice ? showDevice(out, err, session, options)
                                              : checkExpectation(out, err, session, options);
    }
    // Made before the session and read after the inner block has closed it, so the trace spans the
    // session's whole life.
    const cTraceCapture trace;
    int status = EXIT_SUCCESS;
    {
        const cVyrSession session(options.flags);
        status = showDevices(out, err, session, options);
    }
    // One line, so that what a session left out does not go unnoticed.
    err << leftOutHint(parseEnumerationTrace(trace.messages()));
    return status;
}

// The line that says why vyrls failed, and the exit status that goes with it.
int describeFailure(std::ostream& err)
{
    // Rethrows the exception being handled to sort it by type, so this may only be called from
    // inside a catch block; elsewhere the bare throw would terminate the program. The specific
    // types must stay ahead of std::exception, because the first matching handler wins.
    try {
        throw;
    } catch (const cUsageError& error) {
        err << "vyrls: " << error.what() << "\nTry 'vyrls --help'.\n";
        return kExitUsage;
    } catch (const cExpectationFileError& error) {
        err << "vyrls: " << error.what() << '\n';
        return kExitUsage;
    } catch (const cStatusError& error) {
        err << "vyrls: " << error.what() << ": " << statusText(error.code()) << '\n';
    } catch (const std::exception& error) {
        err << "vyrls: " << error.what() << '\n';
    } catch (...) {
        err << "vyrls: unexpected failure\n";
    }
    return kExitFailure;
}

}  // namespace
}  // namespace nKoVyrLs_15_0

int main(int argc, char** argv)
{
    using namespace nKoVyrLs_15_0;
    // Written at the end: a failure shows its one line and no half-made output.
    std::ostringstream out;
    std::ostringstream err;
    int status = kExitFailure;
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        // Parsing sits inside the try so that a cUsageError reaches describeFailure too.
        status = run(out, err, parseOptions(args));
    } catch (...) {
        // Only `out` is emptied; lines already in `err` stay and appear ahead of the failure line.
        out.str("");
        status = describeFailure(err);
    }
    writeStandardOutput(out.str());
    writeStandardError(err.str());
    return status;
}
