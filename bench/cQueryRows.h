#pragma once
// The rows that set queries against their floor, threads that live for the whole run against
// one thread, and session opens and closes against running queries. Each prints a markdown
// table with its targets; nothing fails on a time. bench/run.sh prints the machine's load
// beside each table and pins the writer rows to four CPUs.

#include <cstdint>
#include <ostream>

namespace nKoVyrBench_15_0 {

struct sRowOptions {
    double seconds = 0.3;  // per measured phase
    uint32_t cpus = 0;     // CPUs the process may use; 0: as many as the system has
    bool quick = false;
};

// One thread, N = 1,000, P = 16: each query kind beside the floor, in alternating batches.
// `figures`, if given, receives one "query<TAB>label<TAB>ns" line per kind.
void printQueryRows(std::ostream& out, std::ostream* figures, const sRowOptions& options);
// CPU time and wall time per call with 1 to 16 threads made once, before and after 200
// threads came and went.
void printThreadRows(std::ostream& out, const sRowOptions& options);
// vyrManager_initialize and vyrManager_finalize while 16 or 64 threads query, beside the
// same number of busy loops that do not call the library.
void printWriterRows(std::ostream& out, const sRowOptions& options);

}  // namespace nKoVyrBench_15_0
