#pragma once
// Status messages of vyrls: the public header's names and meanings, and a word for codes it does not know.

#include <cstdint>
#include <string>

namespace nKoVyrLs_15_0 {

struct sStatusInfo {
    const char* name;     // the constant's name, "" when the code has none
    const char* meaning;  // one line, without a final full stop
};

sStatusInfo describeStatus(int32_t code);

// "-52006 kTumoErrNotFound: a registry key or value is missing"
std::string statusText(int32_t code);

}  // namespace nKoVyrLs_15_0
