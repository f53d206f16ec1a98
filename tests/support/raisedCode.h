#pragma once

// The status code that a piece of work raised as a koerr::Exception, 0 when it returned.

#include <cstdint>
#include <functional>

#include "koerr/Exception.h"
#include "tests/support/statusNames.h"

inline nKoTestSupport::sStatus codeOf(const std::function<void()>& work)
{
    try {
        work();
    } catch (const koerr::Exception& error) {
        return error.status.code;
    }
    return 0;
}
