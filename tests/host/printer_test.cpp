// The printer command's host side: every command started for a job is
// waited for, however many outlive their jobs.
#include "host/printer.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/options.h"

namespace {

// Twelve jobs of a command that runs on for a second after its input ends:
// all twelve are remembered and reaped at the frame ticks once they exit,
// and no child is left that nobody waits for.
TEST(PrinterCommands, EveryCommandIsReapedHoweverManyOutliveTheirJobs) {
    constexpr int JOBS = 12;
    std::snprintf(printer_command, sizeof printer_command, "%s", "cat >/dev/null; sleep 1");
    for (int j = 0; j < JOBS; j++) {
        ASSERT_EQ(printer_start_job(), 1) << j;
        printer_put('x');
        printer_put(4);
        printer_end_job();
    }
    EXPECT_EQ(printer_commands_running(), JOBS);
    for (int waited = 0; printer_commands_running() > 0 && waited < 20000; waited += 50) {
        usleep(50 * 1000);
        printer_flush();
    }
    EXPECT_EQ(printer_commands_running(), 0);
    int status;
    EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1) << "a child nobody waited for";
    EXPECT_EQ(errno, ECHILD);
}

}  // namespace
