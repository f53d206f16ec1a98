#pragma once

// The status code that a piece of work raised as a koerr::Exception, 0 when it returned.

#include <cstdint>
#include <functional>

#include "koerr/Exception.h"

inline int32_t codeOf(const std::function<void()>& work)
{
    try {
        work();
    } catch (const koerr::Exception& error) {
        return error.status.code;
    }
    return 0;
}
