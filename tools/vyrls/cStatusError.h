#pragma once
// A call of the public interface that failed, on its way to main's one handler.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace nKoVyrLs_15_0 {

class cStatusError : public std::runtime_error {
public:
    cStatusError(std::string what, int32_t code) : std::runtime_error(std::move(what)), status(code)
    {
    }
    int32_t code() const { return status; }

private:
    int32_t status;
};

}  // namespace nKoVyrLs_15_0
