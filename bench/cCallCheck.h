#pragma once
// Checks that the floor makes the bridge library and plug-in calls that the
// library makes: the stand-in bridge library counts its calls per entry point,
// and the test plug-in records its calls when its key has a "Calls" value.
// Registry and SetupAPI calls are not counted (nothing on either target counts
// them); they are mirrored by reading the same code paths.

#include <functional>
#include <string>

namespace nKoVyrBench_15_0 {

// Runs `library` and `floor` once each and returns "" when both made the same
// calls, else what differs.
std::string compareCalls(const std::function<void()>& library, const std::function<void()>& floor,
                         bool withPlugin);

}  // namespace nKoVyrBench_15_0
