// The payload parser's work is bounded by the fields it expects, not by what it is sent.
#include "Payload.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

namespace {

// Bytes allocated on this thread, counted by the replaced global operator new below.
thread_local std::size_t allocated = 0;

} // namespace

void* operator new(std::size_t size) {
    allocated += size;
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace NubixSim {
namespace {

TEST(Payload, ALongRunOfFieldsIsRefusedWithoutParsingIt) {
    std::string payload = "0";
    for (int i = 0; i < 30000; ++i) {
        payload += "/0";
    }
    std::string error;
    std::size_t before = allocated;
    auto values = Payload::Integers(payload, {"red", "green", "blue"}, error);
    std::size_t used = allocated - before;
    EXPECT_FALSE(values);
    EXPECT_EQ(error.rfind("malformed payload \"0/0/0/0/", 0), 0u) << error;
    EXPECT_LT(used, 4096u); // the error text and a few fields, not one int per field sent

    EXPECT_EQ(Payload::Integers("1/2/3", {"red", "green", "blue"}, error), (std::vector<int>{1, 2, 3}));
}

} // namespace
} // namespace NubixSim
