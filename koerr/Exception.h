#pragma once
// The one exception type of the library, and the ways to raise it.

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <utility>

#include "koerr/ErrorStatus.h"
#include "koerr/koerrStatusCodes.h"

namespace koerr {

class ExceptionBase {
public:
    ExceptionBase() = default;
    // The copy takes the source's context buffer (see ErrorStatus::assign).
    ExceptionBase(const ExceptionBase& other);
    ExceptionBase& operator=(const ExceptionBase&) = delete;
    virtual ~ExceptionBase();
    // The context text, null when there is none.
    virtual const char* getJson() const;

    // Mutable: copying an exception moves the context out of its source.
    mutable ErrorStatus status;
};

class Exception : public virtual ExceptionBase, public virtual std::exception {
public:
    Exception() = default;
    Exception(const Exception& other);
    Exception& operator=(const Exception&) = delete;
    ~Exception() override;
    const char* getJson() const override;
    // The context text; "" when there is none, so callers may always print it.
    const char* what() const noexcept override;
};

using tExtraMembers = std::initializer_list<std::pair<const char*, const char*>>;

// Raises `code` with the context members "error_constant", "file", "line",
// "component" = "kovyrmgr" and then the extra string members, in order.
[[noreturn]] void throwError(int32_t code, const char* errorConstant, const char* file, int line,
                             tExtraMembers extra = {});

}  // namespace koerr

// The raise site supplies `kSourceFile`; `name` is a code of koerrStatusCodes.h.
#define KOERR_THROW(name) ::koerr::throwError(::koerr::name, #name, kSourceFile, __LINE__)
#define KOERR_THROW_EXTRA(name, ...) \
    ::koerr::throwError(::koerr::name, #name, kSourceFile, __LINE__, __VA_ARGS__)
// A status from a plug-in or the bridge library.
#define KOERR_THROW_STATUS(status) \
    ::koerr::throwError((status), "l_MacroStatus", kSourceFile, __LINE__)
