#pragma once

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace Engine {

// Errors raised by the system's own code, one type per kind. Each carries its message.
class EngineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    virtual const char* Kind() const noexcept { return "Error"; }
};

#define ENGINE_ERROR_KIND(Name, KindText)                                                                    \
    class Name : public EngineError {                                                                        \
    public:                                                                                                  \
        using EngineError::EngineError;                                                                      \
        const char* Kind() const noexcept override { return KindText; }                                      \
    };

ENGINE_ERROR_KIND(MissingComponentError, "MissingComponentError")
ENGINE_ERROR_KIND(ArgumentError, "ArgumentError")
ENGINE_ERROR_KIND(ArgumentNullError, "ArgumentNullError")
ENGINE_ERROR_KIND(ArgumentOutOfRangeError, "ArgumentOutOfRangeError")
ENGINE_ERROR_KIND(NotImplementedError, "NotImplementedError")
ENGINE_ERROR_KIND(IndexOutOfRangeError, "IndexOutOfRangeError")
ENGINE_ERROR_KIND(DuplicateKeyError, "DuplicateKeyError")
ENGINE_ERROR_KIND(FormatError, "FormatError")
ENGINE_ERROR_KIND(NullValueError, "NullValueError")
// Bad data in a scene, template, asset, scenario or preference file: the message names the file,
// the JSON pointer and what was expected.
ENGINE_ERROR_KIND(LoadError, "LoadError")

#undef ENGINE_ERROR_KIND

} // namespace Engine

// Programmer errors: always checked, also in release builds.
#define ENGINE_ASSERT(cond, message)                                                                         \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            std::fprintf(stderr, "%s:%d: assertion failed: %s: %s\n", __FILE__, __LINE__, #cond, message);   \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (0)
