// The allocation that never returns null, the joystick reader of a build
// without host joysticks, compare-and-copy, and the failed-assertion report.
#include "core/host_stubs.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(AllocOrAbort, GivesWritableMemoryOfTheSizeAsked) {
    for (size_t size : {(size_t)0, (size_t)1, (size_t)4096, (size_t)(1 << 20)}) {
        SCOPED_TRACE(size);
        auto* p = static_cast<uint8_t*>(alloc_or_abort(size));
        ASSERT_NE(p, nullptr);
        // The sanitizer build reports a write beyond the block.
        if (size > 0) {
            p[0] = 1;
            p[size - 1] = 2;
        }
        std::free(p);
    }
    // A block of 0 bytes is a block of its own all the same.
    void* a = alloc_or_abort(0);
    void* b = alloc_or_abort(0);
    EXPECT_NE(a, b);
    std::free(a);
    std::free(b);
}

TEST(AllocOrAbort, ExhaustedMemoryIsReportedAndAborts) {
    // The child is a new run of this program, so that the address sanitizer,
    // which reads its options when the program starts, lets a failed
    // allocation return null as the C library does.
    const std::string saved_style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* old = std::getenv("ASAN_OPTIONS");
    const std::string saved_options = old ? old : "";
    setenv("ASAN_OPTIONS", (saved_options + (old ? ":" : "") + "allocator_may_return_null=1").c_str(), 1);

    volatile size_t too_much = SIZE_MAX - 4096;  // no host can give this
    // The message is the last line; the sanitizer may warn in front of it.
    EXPECT_EXIT(alloc_or_abort(too_much), testing::KilledBySignal(SIGABRT),
                "(^|\n)virtual memory exhausted\n$");

    if (old)
        setenv("ASAN_OPTIONS", saved_options.c_str(), 1);
    else
        unsetenv("ASAN_OPTIONS");
    GTEST_FLAG_SET(death_test_style, saved_style);
}

TEST(ReadHostJoystick, ReportsNoDirectionAndNoButton) {
    for (int number : {0, 1, 2, -1}) {
        SCOPED_TRACE(number);
        int direction = 0x55, buttons = 0x55;
        read_host_joystick(number, &direction, &buttons);
        EXPECT_EQ(direction, 0);
        EXPECT_EQ(buttons, 0);
    }
}

TEST(CompareAndCopy, ReportsAChangeInTheLowByteAndCopies) {
    constexpr size_t BUFFER = 12;
    struct Case {
        const char* what;
        std::vector<uint8_t> destination, source;  // BUFFER bytes each
        size_t length;
        bool differs;
    };
    const std::vector<uint8_t> line = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    auto changed = [&line](size_t at, uint8_t value) {
        std::vector<uint8_t> v = line;
        v[at] = value;
        return v;
    };
    const Case cases[] = {
        {"length 0 copies nothing", line, changed(0, 0xFF), 0, false},
        {"equal ranges", line, line, 8, false},
        {"only the last byte differs", line, changed(7, 0x08 ^ 0x80), 8, true},
        {"only the first byte differs", line, changed(0, 0x81), 8, true},
        {"a difference of 0x80", changed(3, 0x80), changed(3, 0x00), 8, true},
        {"a byte in the middle is one less", line, changed(5, 0x05), 8, true},
        {"a difference behind the range", line, changed(8, 0xEE), 8, false},
        {"one byte", line, changed(0, 0x41), 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> destination = c.destination;
        const int result = compare_and_copy(destination.data(), c.source.data(), c.length);
        if (c.differs) {
            EXPECT_NE(result & 0xFF, 0) << "result " << result;
        } else {
            EXPECT_EQ(result, 0);
        }
        // The range holds the source now; the bytes behind it are untouched.
        for (size_t i = 0; i < BUFFER; i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(destination[i], i < c.length ? c.source[i] : c.destination[i]);
        }
    }
}

TEST(FailedAssertion, NamesThePlaceAndTheTextAndAborts) {
    EXPECT_EXIT(failed_assertion("chipset/cia.cpp", 1234, "(ciaata+1) >= ciaclocks"),
                testing::KilledBySignal(SIGABRT),
                "^chipset/cia\\.cpp:1234: failed assertion `\\(ciaata\\+1\\) >= ciaclocks'\n$");
}

}  // namespace
