/*
 * Runs the same one-instruction cases on tyx and on qemu-m68k so that a test can compare the two
 * end states. On the tyx side a case is loaded into the bench RAM and processor, run with every
 * page logged, and read back. On the oracle side a whole batch is packed into big-endian records
 * in a temporary file, which becomes the driver's standard input, and the result records are read
 * from a second temporary file once the process has ended. Whole programs take the same spawning
 * path without the records. The final helpers turn states and cases into text for failure
 * messages.
 */
#include "tests/support/oracle.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/memory.h"
#include "core/newcpu.h"
#include "tests/support/cpu_fixture.h"
#include "tests/support/recording_bank.h"

extern char** environ;

namespace oracle {

namespace {

// Input record: 16 registers (0x40 bytes), CCR word, zero word, 32 instruction bytes, 4096 sandbox
// bytes, so 0x40 + 4 + 0x20 + 0x1000 = 0x1064. The output record has no instruction bytes and
// carries a marker word where the input has the zero word, giving 0x1044.
constexpr size_t RECORD_IN = 0x1064;
constexpr size_t RECORD_OUT = 0x1044;

// The last test catches 32-bit wrap-around: a long at 0xFFFFFFFE ends at 2, which would pass the
// upper bound. A long at 0x6FFE ends at 0x7002 and fails the upper bound, so an access that
// straddles the end counts as outside.
bool in_sandbox(uint32_t a, uint32_t size) {
    return a >= SANDBOX && a + size <= SANDBOX + SANDBOX_SIZE && a + size >= a;
}

void put_be32(uint8_t* p, uint32_t v) { write_be32(p, v); }

// Model 0 has a driver of its own; the other models share the second one.
std::string driver_path(int model) {
    return std::string(TYX_M68K_DIR) + (model == 0 ? "/oracle_driver_000.elf" : "/oracle_driver_020.elf");
}

bool find_in_path(const char* program) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string p = path;
    size_t start = 0;
    // The bound is <= so that the entry after the last colon is still tried; start then becomes
    // size + 1 and the loop ends.
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        std::string candidate = p.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// Runs qemu-m68k for the model on program, standard input from in_fd,
// standard output into out_fd, standard error discarded. A program that
// does not end in deadline_ms is killed (timed_out): an endless loop must
// not hold the test, and what it wrote until then counts.
bool spawn_oracle(const std::string& program, int model, int in_fd, int out_fd, int deadline_ms, int& status,
                  bool& timed_out, std::string& error) {
    const std::string cpu = oracle_cpu_name(model);
    const char* argv[] = {"qemu-m68k", "-cpu", cpu.c_str(), program.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    // The result is an error number, not -1 with errno. The child takes over in_fd and out_fd as
    // its descriptors 0 and 1, while the caller keeps its own copies and has to close them.
    const int rc =
        posix_spawnp(&pid, "qemu-m68k", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        error = "cannot start qemu-m68k";
        return false;
    }
    status = 0;
    timed_out = false;
    // Polls every 10 ms, because a blocking waitpid could not observe the deadline. The count adds
    // up sleeps, so the limit is approximate.
    for (int waited_ms = 0;; waited_ms += 10) {
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        if (waited_ms > deadline_ms) {
            kill(pid, SIGKILL);
            // Blocking is fine after SIGKILL. It reaps the child, so no zombie is left and no more
            // output can arrive when the caller reads the file. The function still returns true:
            // only a failed start is false.
            waitpid(pid, &status, 0);
            timed_out = true;
            break;
        }
        usleep(10000);
    }
    return true;
}

// Everything written to a descriptor's file so far, read from its start.
std::vector<uint8_t> file_contents(int fd) {
    struct stat st;
    fstat(fd, &st);
    std::vector<uint8_t> bytes((size_t)st.st_size);
    // The child wrote through a duplicate of this descriptor, which shares its file offset, so the
    // offset now stands at the end of the output.
    lseek(fd, 0, SEEK_SET);
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
        if (n <= 0) break;
        got += (size_t)n;
    }
    bytes.resize(got);
    return bytes;
}

}  // namespace

const char* oracle_cpu_name(int model) { return model == 0 ? "m68000" : model == 1 ? "m68010" : "m68020"; }

bool oracle_available(int model) {
    return find_in_path("qemu-m68k") && access(driver_path(model).c_str(), R_OK) == 0;
}

bool oracle_required() {
    const char* ci = std::getenv("CI");
    return ci && *ci && std::strcmp(ci, "false") != 0 && std::strcmp(ci, "0") != 0;
}

// Nothing here selects a processor model: the case runs on whatever configuration the bench
// already has. An exception shows as the supervisor bit being set after the run.
tyx_outcome run_on_tyx(const test_case& c, int model) {
    (void)model;
    for (uint32_t i = 0; i < SANDBOX_SIZE; i++) cpu_test::ram[SANDBOX + i] = c.in.sandbox[i];
    for (uint32_t i = 0; i < INSN_AREA; i++) cpu_test::ram[INSN_ADDRESS + i] = c.insn[i];
    // User state: the supervisor stack lies far outside the sandbox, so an
    // exception frame is noticed as an outside access as well.
    cpu_test::set_sr(0x2700);
    cpu_state.addr_reg[7] = 0x00F00000;
    // The order matters. A7 written in supervisor state is the supervisor stack pointer; only
    // after this switch does regs[15] in the loop below load the user one.
    cpu_test::set_sr(0x0000);
    for (int i = 0; i < 16; i++) cpu_state.regs[i] = c.in.regs[i];
    cpu_flags.x = (c.in.ccr >> 4) & 1;
    cpu_flags.n = (c.in.ccr >> 3) & 1;
    cpu_flags.z = (c.in.ccr >> 2) & 1;
    cpu_flags.v = (c.in.ccr >> 1) & 1;
    cpu_flags.c = c.in.ccr & 1;
    cpu_state.pending_flags.store(0);
    cpu_test::set_pc(INSN_ADDRESS);
    // Also clears the log, so the accesses examined below belong to this case alone. stop_logging
    // restores the plain mapping but keeps the log.
    cpu_test::log_all_pages();

    cpu_test::run(1);
    cpu_test::stop_logging();

    tyx_outcome r{};
    r.exception = cpu_state.s != 0;
    r.outside_sandbox = false;
    for (const cpu_test::access& a : cpu_test::access_log)
        if (!in_sandbox(a.address, (uint32_t)cpu_test::access_size(a.kind))) r.outside_sandbox = true;
    r.next_pc = current_pc();
    if (cpu_state.s) {
        // Report the user stack pointer as the oracle would see it.
        r.out.regs[15] = cpu_state.usp;
    }
    for (int i = 0; i < 16; i++)
        if (!(cpu_state.s && i == 15)) r.out.regs[i] = cpu_state.regs[i];
    r.out.ccr =
        (uint16_t)(cpu_flags.x << 4 | cpu_flags.n << 3 | cpu_flags.z << 2 | cpu_flags.v << 1 | cpu_flags.c);
    for (uint32_t i = 0; i < SANDBOX_SIZE; i++) r.out.sandbox[i] = cpu_test::ram[SANDBOX + i];
    return r;
}

// True means that the oracle ran, not that every case finished: callers must check completed and
// error. Results from index completed onwards stay zeroed.
bool run_on_oracle(const std::vector<test_case>& cases, int model, std::vector<machine_state>& results,
                   size_t& completed, std::string& error) {
    completed = 0;
    results.assign(cases.size(), machine_state{});
    char in_name[] = "/tmp/tyx-oracle-in-XXXXXX";
    char out_name[] = "/tmp/tyx-oracle-out-XXXXXX";
    int in_fd = mkstemp(in_name);
    int out_fd = mkstemp(out_name);
    if (in_fd < 0 || out_fd < 0) {
        error = "mkstemp failed";
        if (in_fd >= 0) close(in_fd);
        if (out_fd >= 0) close(out_fd);
        return false;
    }
    // The open descriptors keep both files alive, so nothing is left in /tmp whichever way the
    // function returns.
    unlink(in_name);
    unlink(out_name);
    std::vector<uint8_t> input(cases.size() * RECORD_IN);
    for (size_t k = 0; k < cases.size(); k++) {
        uint8_t* p = input.data() + k * RECORD_IN;
        const test_case& c = cases[k];
        for (int i = 0; i < 16; i++) put_be32(p + 4 * i, c.in.regs[i]);
        write_be16(p + 0x40, c.in.ccr);
        write_be16(p + 0x42, 0);
        std::memcpy(p + 0x44, c.insn, INSN_AREA);
        std::memcpy(p + 0x64, c.in.sandbox, SANDBOX_SIZE);
    }
    size_t done = 0;
    while (done < input.size()) {
        ssize_t n = write(in_fd, input.data() + done, input.size() - done);
        if (n <= 0) {
            error = "writing the oracle input failed";
            close(in_fd);
            close(out_fd);
            return false;
        }
        done += (size_t)n;
    }
    // The child shares this offset; without the rewind it would see end of file at once.
    lseek(in_fd, 0, SEEK_SET);
    // For looking at a batch by hand: TYX_ORACLE_KEEP=path keeps a copy.
    if (const char* keep = std::getenv("TYX_ORACLE_KEEP")) {
        if (FILE* f = std::fopen(keep, "wb")) {
            std::fwrite(input.data(), 1, input.size(), f);
            std::fclose(f);
        }
    }

    int status = 0;
    bool timed_out = false;
    // The deadline grows with the batch: 1000 cases get 20000 + 2000 ms, or 22 seconds.
    if (!spawn_oracle(driver_path(model), model, in_fd, out_fd, 20000 + (int)cases.size() * 2, status,
                      timed_out, error)) {
        close(in_fd);
        close(out_fd);
        return false;
    }
    close(in_fd);

    const std::vector<uint8_t> output = file_contents(out_fd);
    const size_t got = output.size();
    close(out_fd);
    // Integer division drops a record cut short when the driver stopped part way through it.
    completed = got / RECORD_OUT;
    if (completed > cases.size()) completed = cases.size();
    for (size_t k = 0; k < completed; k++) {
        const uint8_t* p = output.data() + k * RECORD_OUT;
        // A missing marker means the records can no longer be relied on, so only those before k
        // count.
        if (read_be16(p + 0x42) != 0xA55A) {
            error = "bad record from the oracle";
            completed = k;
            break;
        }
        machine_state& s = results[k];
        for (int i = 0; i < 16; i++) s.regs[i] = read_be32(p + 4 * i);
        s.ccr = (uint16_t)(read_be16(p + 0x40) & 0x1F);
        std::memcpy(s.sandbox, p + 0x44, SANDBOX_SIZE);
    }
    // An error already set, such as the bad record above, is kept rather than replaced.
    if (completed < cases.size() && error.empty()) {
        char b[128];
        std::snprintf(b, sizeof b, "oracle %s after %zu of %zu cases (status %d)",
                      timed_out ? "timed out" : "stopped", completed, cases.size(), status);
        error = b;
    }
    return true;
}

bool run_program_on_oracle(const std::string& program, int model, std::vector<uint8_t>& output,
                           std::string& error) {
    output.clear();
    char out_name[] = "/tmp/tyx-oracle-out-XXXXXX";
    const int out_fd = mkstemp(out_name);
    const int in_fd = open("/dev/null", O_RDONLY);
    if (out_fd < 0 || in_fd < 0) {
        error = "cannot open the oracle's input or output";
        if (out_fd >= 0) close(out_fd);
        if (in_fd >= 0) close(in_fd);
        return false;
    }
    unlink(out_name);
    int status = 0;
    bool timed_out = false;
    const bool started = spawn_oracle(program, model, in_fd, out_fd, 60000, status, timed_out, error);
    close(in_fd);
    if (started) output = file_contents(out_fd);
    close(out_fd);
    if (!started) return false;
    // Output is filled before this test, so a failed or timed-out program still hands back what it
    // wrote.
    if (timed_out || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        char b[96];
        std::snprintf(b, sizeof b, "the oracle %s (status %d)", timed_out ? "timed out" : "failed", status);
        error = b;
        return false;
    }
    return true;
}

std::string difference(const machine_state& e, const machine_state& a, uint16_t ccr_mask) {
    std::string d;
    char b[160];
    for (int i = 0; i < 16; i++)
        if (e.regs[i] != a.regs[i]) {
            // Index 10 prints as A2: 8 and up are address registers, and the low three bits give
            // the number.
            std::snprintf(b, sizeof b, " %c%d oracle %08x tyx %08x;", i < 8 ? 'D' : 'A', i & 7, e.regs[i],
                          a.regs[i]);
            d += b;
        }
    // Flags outside ccr_mask are neither compared nor printed.
    if ((e.ccr ^ a.ccr) & ccr_mask) {
        std::snprintf(b, sizeof b, " CCR(XNZVC) oracle %02x tyx %02x;", e.ccr & ccr_mask, a.ccr & ccr_mask);
        d += b;
    }
    int shown = 0;
    // Stops after eight differing bytes to keep the message short.
    for (uint32_t i = 0; i < SANDBOX_SIZE && shown < 8; i++)
        if (e.sandbox[i] != a.sandbox[i]) {
            std::snprintf(b, sizeof b, " [%08x] oracle %02x tyx %02x;", SANDBOX + i, e.sandbox[i],
                          a.sandbox[i]);
            d += b;
            shown++;
        }
    return d;
}

std::string describe_case(const test_case& c) {
    std::string s;
    char b[96];
    std::snprintf(b, sizeof b, "words");
    s += b;
    // Prints only the instruction under test, not the jump that follows it: a length of 6 gives
    // three words.
    for (unsigned i = 0; i < c.length && i + 1 < INSN_AREA; i += 2) {
        std::snprintf(b, sizeof b, " %04x", read_be16(c.insn + i));
        s += b;
    }
    s += "; in:";
    for (int i = 0; i < 16; i++) {
        std::snprintf(b, sizeof b, " %c%d=%08x", i < 8 ? 'D' : 'A', i & 7, c.in.regs[i]);
        s += b;
    }
    std::snprintf(b, sizeof b, " CCR=%02x", c.in.ccr);
    s += b;
    return s;
}

}  // namespace oracle
