/*
 * Carries an ErrorStatus through a C++ throw, with each copy of an exception taking the context
 * from its source.
 */
#include "koerr/Exception.h"

namespace koerr {

ExceptionBase::ExceptionBase(const ExceptionBase& other)
{
    status.assign(other.status);
}

ExceptionBase::~ExceptionBase() = default;

const char* ExceptionBase::getJson() const
{
    return status.json;
}

// The most derived class constructs a virtual base, so without ExceptionBase(other) here the
// status would start empty.
Exception::Exception(const Exception& other) : ExceptionBase(other), std::exception() {}

Exception::~Exception() = default;

const char* Exception::getJson() const
{
    return ExceptionBase::getJson();
}

const char* Exception::what() const noexcept
{
    const char* text = getJson();
    return text != nullptr ? text : "";
}

void throwError(int32_t code, const char* errorConstant, const char* file, int line,
                tExtraMembers extra)
{
    Exception local;
    sContextCursor cursor = local.status.record(code, errorConstant, file, line);
    char* p = cursor.position;
    // If a member cannot be added, p becomes null and the rest are skipped; the code is still
    // thrown.
    for (const auto& [key, value] : extra) {
        p = addString(p, key, value, cursor.hook);
    }
    throw local;
}

}  // namespace koerr
