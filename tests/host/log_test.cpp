// The shared log writer: the text goes to standard error exactly as given.
#include "host/log.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Captures standard error to compare what the log functions write. The first text holds conversion
// specifiers, which would be altered if log_message treated its text as a format.
TEST(LogWriter, WritesTheTextUnchanged) {
    struct Case {
        const char* text;
    };
    const Case cases[] = {{"%d %s %n\n"}, {""}, {"no line break"}, {"two\nlines\n"}};
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        log_message(c.text);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(c.text));
    }
}

TEST(LogWriter, FormattedTextIsBoundedByTheScratchBuffer) {
    // 400 characters overfill the buffer, so the "|7" tail is cut off and one byte stays for the
    // terminating null.
    const std::string long_word(400, 'x');
    testing::internal::CaptureStderr();
    log_format("%s|%d\n", long_word.c_str(), 7);
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_EQ(written.size(), SCRATCH_TEXT_SIZE - 1);
    EXPECT_EQ(written, long_word.substr(0, SCRATCH_TEXT_SIZE - 1));
}

}  // namespace
