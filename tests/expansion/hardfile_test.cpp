/*
 * Runs the hardfile device through emulated 68000 code and checks its answers in guest memory and
 * in the image on the host. SetUp builds a temporary image, initialises the emulator ROM and
 * mounts a directory before the image, so unit numbers follow mount order. A test fills an I/O
 * request with request(), which calls enter() to jump into the BeginIO stub; io_error() and
 * io_actual() then read the answer from the same request block. Tests share that block, the CPU
 * registers and the mount table, so a result must be read before the next request overwrites it.
 */
#include "expansion/hardfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "expansion/filesys.h"
#include "expansion/traps.h"
#include "tests/support/cpu_fixture.h"
#include "tests/support/disk_fixture.h"

extern char** environ;

using namespace cpu_test;

namespace {

// Guest areas that must not overlap. The vectors of EXEC_BASE lie below it, at negative offsets,
// so buffers starting at DATA must end well before 0x40000.
constexpr uint32_t REQUEST = 0x20000;
constexpr uint32_t DEVICE = 0x21000;
constexpr uint32_t DATA = 0x30000;
constexpr uint32_t EXEC_BASE = 0x40000;
constexpr uint32_t IMAGE_SIZE = 8 * 512;

struct HardfileTest : testing::Test {
    std::string path;

    // An image of 8 blocks whose byte i is (i * 7) & 0xFF, mounted as unit 0.
    void SetUp() override {
        // mkstemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char name[] = "/tmp/tyx-hardfile-XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        path = name;
        std::vector<uint8_t> bytes(IMAGE_SIZE);
        for (uint32_t i = 0; i < IMAGE_SIZE; i++) bytes[i] = (uint8_t)(i * 7);
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), (ssize_t)bytes.size());
        close(fd);
        setup(2);
        emulator_rom_init();
        hardfile_setup_device();
        // Pages are 64 KB, so page 0xF0 covers 0xF00000 to 0xF0FFFF, where the device stubs and
        // tables lie. Without the mapping the JSR in enter() could not reach them.
        map_page(0xF0, &emulator_rom_bank);
        mount_table_clear();
        ASSERT_EQ(mount_table_add("Work", "/tmp", 0, 0, 0, 0), nullptr);  // unit 0: a directory
        // With 8 sectors and 1 surface a cylinder is 8 * 512 = 4096 bytes, so the image is exactly
        // one cylinder. Added second, it gets unit 1, the default unit of request().
        ASSERT_EQ(mount_table_add(nullptr, path.c_str(), 0, 8, 1, 0), nullptr);
        // exec's ReplyMsg: counts the replies in D5.
        poke_long(4, EXEC_BASE);
        poke_words(EXEC_BASE - 378, {0x5285, 0x4E75});  // ADDQ.L #1,D5; RTS
    }
    // Googletest calls this even after a failed assertion in SetUp or a skipped test, so the
    // temporary image does not stay behind.
    void TearDown() override {
        mount_table_clear();
        unlink(path.c_str());
    }

    // Calls a device entry the way exec does: JSR to the stub, A1 = request.
    uint32_t enter(uint32_t stub, uint32_t d0 = 0) {
        cpu_state.addr_reg[1] = REQUEST;
        cpu_state.addr_reg[6] = DEVICE;
        cpu_state.data_reg[0] = d0;
        // JSR absolute long, then NOP. For the stub at 0xF0033A the words are 4EB9 00F0 033A 4E71.
        // The JSR takes 6 bytes, so the stub returns to CODE_ADDRESS + 6.
        load_code({0x4EB9, (uint16_t)(stub >> 16), (uint16_t)stub, 0x4E71});
        set_pc(CODE_ADDRESS);
        // Stops as soon as the PC reaches the NOP. The bound of 20 turns a stub that never returns
        // into a failed check instead of a hang.
        for (int i = 0; i < 20 && current_pc() != CODE_ADDRESS + 6; i++) run(1);
        EXPECT_EQ(current_pc(), CODE_ADDRESS + 6);
        return cpu_state.data_reg[0];
    }

    // Fills in the whole request and starts it. io_Actual gets the marker 0x5A5A5A5A first, so a
    // test can tell a count the device stored from one it left alone. The default flags of 1 set
    // the quick bit, which asks for no reply.
    void request(uint16_t command, uint32_t offset, uint32_t length, uint32_t data = DATA,
                 uint8_t flags = 1, uint32_t unit = 1) {
        poke_long(REQUEST + IO_UNIT, unit);
        poke_word(REQUEST + IO_COMMAND, command);
        // The second byte lands in io_Error, which follows io_Flags, and clears the error of an
        // earlier request.
        poke_bytes(REQUEST + IO_FLAGS, {flags, 0});
        poke_long(REQUEST + IO_ACTUAL, 0x5A5A5A5A);
        poke_long(REQUEST + IO_LENGTH, length);
        poke_long(REQUEST + IO_DATA, data);
        poke_long(REQUEST + IO_OFFSET, offset);
        enter(hardfile_beginio_stub);
    }
    // The cast makes the byte signed: 0xFF reads as -1 and 0xFD as -3, as the error codes are
    // written.
    int8_t io_error() { return (int8_t)peek_byte(REQUEST + IO_ERROR); }
    uint32_t io_actual() { return peek_long(REQUEST + IO_ACTUAL); }
    // Opens the image again by its path rather than using the mounted descriptor, so it shows what
    // really reached the host file.
    std::vector<uint8_t> image_bytes() {
        std::vector<uint8_t> bytes(IMAGE_SIZE);
        const int fd = open(path.c_str(), O_RDONLY);
        EXPECT_EQ(pread(fd, bytes.data(), bytes.size(), 0), (ssize_t)IMAGE_SIZE);
        close(fd);
        return bytes;
    }
    uint8_t image_byte(uint32_t i) {
        const int fd = open(path.c_str(), O_RDONLY);
        uint8_t b = 0;
        EXPECT_EQ(pread(fd, &b, 1, i), 1);
        close(fd);
        return b;
    }
};

}  // namespace

TEST_F(HardfileTest, RomTables) {
    // The stubs begin with words from the 68000's A-line range, 0xA000 to 0xAFFF, which holds no
    // ordinary instructions.
    EXPECT_EQ(emulator_rom_bank.wget(hardfile_open_stub), 0xA004u);
    EXPECT_EQ(emulator_rom_bank.wget(hardfile_abortio_stub), 0xA008u);
    EXPECT_EQ(hardfile_open_stub, 0xF0033Au);
    // The order is fixed by exec: Open, Close, Expunge, a reserved entry, then BeginIO and
    // AbortIO. The long 0xFFFFFFFF ends the table; in another order the guest would jump to the
    // wrong function.
    const uint32_t functions[] = {hardfile_open_stub, hardfile_close_stub,   hardfile_expunge_stub,
                                  0xF00000,           hardfile_beginio_stub, hardfile_abortio_stub,
                                  0xFFFFFFFF};
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(emulator_rom_bank.lget(hardfile_function_table + 4 * i), functions[i]);
    // The four longs of an auto-init table, in exec's order: size of the device base, function
    // table, initial data, init routine.
    EXPECT_EQ(emulator_rom_bank.lget(hardfile_init_table), 0x100u);
    EXPECT_EQ(emulator_rom_bank.lget(hardfile_init_table + 4), hardfile_function_table);
    EXPECT_EQ(emulator_rom_bank.lget(hardfile_init_table + 8), hardfile_init_data);
    EXPECT_EQ(emulator_rom_bank.lget(hardfile_init_table + 12), 0xF00078u);
    EXPECT_EQ(emulator_rom_bank.lget(hardfile_init_data + 10), hardfile_device_name);
    EXPECT_EQ(emulator_rom_bank.wget(hardfile_init_data + 40), 0u);
    std::string name;
    // The string ends at a zero byte, which also ends the loop.
    for (uint32_t a = hardfile_id_string; emulator_rom_bank.bget(a); a++)
        name += (char)emulator_rom_bank.bget(a);
    EXPECT_EQ(name, "TYX hardfile.device 0.2");
}

TEST_F(HardfileTest, OpenCloseExpungeAbort) {
    // Open takes the unit number in D0 and returns 0 when it succeeds.
    EXPECT_EQ(enter(hardfile_open_stub, 1), 0u);
    EXPECT_EQ(peek_long(REQUEST + IO_UNIT), 1u);
    EXPECT_EQ(peek_byte(REQUEST + IO_LN_TYPE), 7u);
    EXPECT_EQ(peek_word(DEVICE + LIB_OPEN_COUNT), 1u);
    EXPECT_EQ(hardfile_open_count, 1);
    for (uint32_t unit : {0u, 2u, 0xFFFFFFFFu}) {  // a directory, past the table
        // Cleared before each attempt, so the 0xFFFFFFFF expected below must come from this
        // refused open and not from the one before.
        poke_long(REQUEST + IO_DEVICE, 0);
        EXPECT_EQ(enter(hardfile_open_stub, unit), 0xFFFFFFFFu) << unit;
        EXPECT_EQ(peek_long(REQUEST + IO_DEVICE), 0xFFFFFFFFu);
        EXPECT_EQ(io_error(), -1);
    }
    EXPECT_EQ(enter(hardfile_close_stub), 0u);
    // One successful open and one close give 0, which also shows that the three refused opens in
    // between did not raise the count.
    EXPECT_EQ(peek_word(DEVICE + LIB_OPEN_COUNT), 0u);
    EXPECT_EQ(enter(hardfile_expunge_stub), 0u);
    // 0xFFFFFFFD is -3, the same code that BeginIO stores for a command it does not know.
    EXPECT_EQ(enter(hardfile_abortio_stub), 0xFFFFFFFDu);
}

TEST_F(HardfileTest, ReadsAndWrites) {
    request(2, 512, 1024);
    EXPECT_EQ(io_error(), 0);
    EXPECT_EQ(io_actual(), 1024u);
    for (uint32_t i = 0; i < 1024; i++) ASSERT_EQ(peek_byte(DATA + i), (uint8_t)((512 + i) * 7)) << i;

    // Each byte is the complement of its index, which differs from the image at the bytes checked:
    // byte 3 becomes 0xFC where the image held 3 * 7 = 0x15.
    for (uint32_t i = 0; i < 512; i++) poke_bytes(DATA + i, {(uint8_t)~i});
    // The last block: 3584 + 512 = 4096 ends exactly at the end of the image and must still be
    // accepted.
    request(3, 7 * 512, 512);
    EXPECT_EQ(io_error(), 0);
    EXPECT_EQ(io_actual(), 512u);
    EXPECT_EQ(image_byte(7 * 512 + 3), (uint8_t)~3u);
    request(11, 0, 512);  // TD_FORMAT writes as well
    EXPECT_EQ(image_byte(3), (uint8_t)~3u);
}

// Every request that is not performed answers an error and io_Actual 0,
// and nothing moves: not into the buffer, not through a bank that is not
// the buffer's memory, not into the image.
TEST_F(HardfileTest, RefusedRequests) {
    // A bank of registers on page 6, right behind the RAM at 0x5xxxx.
    memory_bank registers = unmapped_bank;
    // Static because the handlers below are lambdas without captures, as plain function pointers
    // require, and such a lambda can't use an ordinary local variable.
    static int touched;
    registers.bget = [](uint32_t) -> uint32_t { return touched++, 0; };
    registers.bput = [](uint32_t, uint32_t) { touched++; };
    registers.wget = [](uint32_t) -> uint32_t { return touched++, 0; };
    registers.wput = [](uint32_t, uint32_t) { touched++; };
    registers.lget = [](uint32_t) -> uint32_t { return touched++, 0; };
    registers.lput = [](uint32_t, uint32_t) { touched++; };
    map_page(6, &registers);
    map_page(0x50, &rom_bank);
    struct Case {
        uint16_t command;
        uint32_t offset, length, data;
        int8_t error;
        const char* what;
    };
    // Each case breaks one rule. For the wrapping sum, 0xFFFFFE00 + 0x400 is 0x200 in 32 bits,
    // which would seem to lie inside the 0x1000 bytes of the image. A buffer at 0x5FE00 has 512
    // bytes of RAM before the registers start at 0x60000, so its second block is the bad one and
    // the first must not be moved either.
    const Case cases[] = {
        {2, 0, 100, DATA, IOERR_BADLENGTH, "length not whole blocks"},
        {2, 100, 512, DATA, IOERR_BADLENGTH, "offset not a block"},
        {2, 0, 512, DATA + 1, IOERR_BADADDRESS, "odd data"},
        {2, 7 * 512, 1024, DATA, IOERR_BADLENGTH, "one block past the end"},
        {2, 0xFFFFFE00, 0x400, DATA, IOERR_BADLENGTH, "sum wraps in 32 bits"},
        {2, 0x80000000, 0x200, DATA, IOERR_BADLENGTH, "offset at 2^31"},
        {2, 0, 0x80000000, DATA, IOERR_BADLENGTH, "length at 2^31"},
        {2, 0, 0xFFFFFE00, DATA, IOERR_BADLENGTH, "length near 2^32"},
        {2, 0, 1024, 0x5FE00, IOERR_BADADDRESS, "buffer runs into the registers"},
        {3, 0, 1024, 0x5FE00, IOERR_BADADDRESS, "written from the registers"},
        {2, 0, 1024, 0xFFFFFE00, IOERR_BADADDRESS, "buffer wraps past 2^32"},
        {2, 0, 512, 0x500000, IOERR_BADADDRESS, "read into the ROM"},
        {2, 0, 1024, RAM_SIZE - 512, IOERR_BADADDRESS, "buffer past the end of the RAM"},
    };
    const std::vector<uint8_t> image_before = image_bytes();
    for (const Case& c : cases) {
        // The fill goes straight into the RAM array and not through the banks, so it can't raise
        // the access counter.
        std::memset(ram + DATA, 0xEE, 2048);
        std::memset(ram + 0x5FE00, 0xEE, 0x200);
        touched = 0;
        request(c.command, c.offset, c.length, c.data);
        EXPECT_EQ(io_error(), c.error) << c.what;
        EXPECT_EQ(io_actual(), 0u) << c.what;
        // Looks at DATA + 1 because the odd-address case would start writing there.
        EXPECT_EQ(peek_byte(DATA + 1), 0xEEu) << c.what;
        EXPECT_EQ(peek_byte(0x5FE00), 0xEEu) << c.what;
        EXPECT_EQ(touched, 0) << c.what;
        EXPECT_EQ(image_bytes(), image_before) << c.what;
    }
    // A request of no blocks is done at once.
    request(2, 512, 0);
    EXPECT_EQ(io_error(), 0);
    EXPECT_EQ(io_actual(), 0u);
}

// The whole image in one request, into a buffer over two pages of one bank.
TEST_F(HardfileTest, WholeImageInOneRequest) {
    // The 4096 bytes from 0x6F800 end at 0x70800, so half of them lie on page 6 and half on page
    // 7.
    request(2, 0, IMAGE_SIZE, 0x6F800);
    EXPECT_EQ(io_error(), 0);
    EXPECT_EQ(io_actual(), IMAGE_SIZE);
    for (uint32_t i = 0; i < IMAGE_SIZE; i++) ASSERT_EQ(peek_byte(0x6F800 + i), (uint8_t)(i * 7)) << i;
}

TEST_F(HardfileTest, OtherCommandsAndReplies) {
    struct Case {
        uint16_t command;
        int8_t error;
        uint32_t actual;
        const char* out;
    };
    // Three groups: commands that succeed without doing anything, two that also print a line, and
    // unknown ones that answer -3. The unknown ones leave io_Actual alone, so the marker from
    // request() is still there.
    const Case cases[] = {
        {4, 0, 0, ""},
        {5, 0, 0, ""},
        {9, 0, 0, ""},
        {15, 0, 0, ""},
        {21, 0, 0, ""},
        {18, 0, 1, "Shouldn't happen\n"},
        {19, 0, 0, "Shouldn't happen 2\n"},
        {6, -3, 0x5A5A5A5A, ""},
        {16, -3, 0x5A5A5A5A, ""},
        {0, -3, 0x5A5A5A5A, ""},
        {22, -3, 0x5A5A5A5A, ""},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        request(c.command, 0, 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out) << c.command;
        EXPECT_EQ(io_error(), c.error) << c.command;
        EXPECT_EQ(io_actual(), c.actual) << c.command;
        EXPECT_EQ(peek_byte(REQUEST + IO_LN_TYPE), 5u) << c.command;
    }
    // Quick requests are not replied; the others are, with D0 kept.
    cpu_state.data_reg[5] = 0;
    // D5 is raised by the small ReplyMsg routine SetUp placed below EXEC_BASE. Flags 1 must leave
    // it at 0; flags 0 must raise it to 1.
    request(4, 0, 0, DATA, 1);
    EXPECT_EQ(cpu_state.data_reg[5], 0u);
    request(4, 0, 0, DATA, 0);
    EXPECT_EQ(cpu_state.data_reg[5], 1u);
    // A unit that names no image reaches none.
    poke_long(REQUEST + IO_UNIT, 0);
    // The rest of the request is still the successful one from above, so the changed unit alone
    // causes the error.
    enter(hardfile_beginio_stub);
    EXPECT_EQ(io_error(), -1);
}

TEST_F(HardfileTest, HostErrorsAndReadOnlyImages) {
    mount_entry* image = mount_table_hardfile(1);
    ASSERT_NE(image, nullptr);
    // A host file that fails: writes to a full device, reads from a
    // descriptor open for writing only.
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    // dup2 swaps the file behind the mounted descriptor while its number stays the same, so the
    // device uses the failing file without knowing.
    ASSERT_GE(dup2(full, image->fd), 0);
    close(full);
    request(3, 0, 1024);
    EXPECT_EQ(io_error(), TDERR_NOT_SPECIFIED);
    EXPECT_EQ(io_actual(), 0u);
    request(2, 0, 1024);
    EXPECT_EQ(io_error(), TDERR_NOT_SPECIFIED);
    EXPECT_EQ(io_actual(), 0u);

    // An image the host lets us only read is mounted read-only; writes fail.
    mount_table_clear();
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    ASSERT_EQ(mount_table_add(nullptr, path.c_str(), 0, 8, 1, 0), nullptr);
    // Mounted twice because the table was cleared: the first entry takes unit 0 and this one takes
    // unit 1, where request() sends by default.
    ASSERT_EQ(mount_table_add(nullptr, path.c_str(), 0, 8, 1, 0), nullptr);
    image = mount_table_hardfile(1);
    // Root may write to a file of mode 0444, so the mount can't be expected to come out read-only
    // there. Setting the flag by hand below lets the rest of the test run for root too.
    if (geteuid() != 0) {
        EXPECT_EQ(image->read_only, 1);
    }
    image->read_only = 1;
    // Zeros make a write that slips through visible: byte 5 of the image would turn from 35 to 0.
    std::memset(ram + DATA, 0, 512);
    request(3, 0, 512);
    EXPECT_EQ(io_error(), TDERR_WRITE_PROT);
    EXPECT_EQ(image_byte(5), (uint8_t)(5 * 7));
    request(2, 0, 512);
    EXPECT_EQ(io_error(), 0);
    EXPECT_EQ(peek_byte(DATA + 5), (uint8_t)(5 * 7));
}

// Images the mount table refuses or limits at start-up, each with one line,
// and none of them blocks.
TEST_F(HardfileTest, ImagesAtStartUp) {
    char name[] = "/tmp/tyx-hardfile-dir-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const std::string dir = name;
    const std::string tiny = dir + "/tiny.hdf", fifo = dir + "/fifo.hdf", huge = dir + "/huge.hdf";
    const int fd = open(tiny.c_str(), O_CREAT | O_WRONLY, 0644);
    // 3584 bytes, one block short of the 4096-byte cylinder given when it is mounted.
    ASSERT_EQ(ftruncate(fd, 8 * 512 - 512), 0);
    close(fd);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0444), 0);  // no writer will ever come
    const int big = open(huge.c_str(), O_CREAT | O_WRONLY, 0644);
    // ftruncate makes an 8 GB file without writing data. Where the host refuses that size, the
    // large-image checks are skipped.
    const bool sparse = big >= 0 && ftruncate(big, 8ll << 30) == 0;
    close(big);
    struct Case {
        std::string path;
        const char* message;
    };
    const Case cases[] = {
        {tiny, "Hardfile is smaller than one cylinder"},
        {fifo, "Hardfile is not a regular file"},
        {dir, "Hardfile is not a regular file"},
        {dir + "/missing.hdf", "Hardfile not found"},
    };
    for (const Case& c : cases) {
        const char* message = mount_table_add(nullptr, c.path.c_str(), 0, 8, 1, 0);
        EXPECT_STREQ(message, c.message) << c.path;
    }
    // Still the two entries from SetUp: a refused image takes no unit number, so the next one
    // mounted becomes unit 2.
    EXPECT_EQ(mount_table_count(), 2);

    // An image above 4 GB: only the cylinders below 4 GB, and one line.
    if (sparse) {
        testing::internal::CaptureStderr();
        ASSERT_EQ(mount_table_add(nullptr, huge.c_str(), 0, 63, 16, 2), nullptr);
        const std::string line = testing::internal::GetCapturedStderr();
        const mount_entry* e = mount_table_hardfile(2);
        ASSERT_NE(e, nullptr);
        const uint64_t cylinder = 63 * 16 * 512;
        // A cylinder is 63 * 16 * 512 = 516096 bytes, and 2^32 divided by that, rounded down,
        // gives 8322 cylinders. One more would pass 4 GB.
        EXPECT_EQ(e->cylinders, (uint32_t)((1ull << 32) / cylinder));
        EXPECT_LE((uint64_t)e->cylinders * cylinder, 1ull << 32);
        EXPECT_EQ(line, "Hardfile " + huge + " is larger than 4 GB: only its first " +
                            std::to_string(e->cylinders) + " cylinders are used\n");
        // A read of nearly 4 GB is refused at once: no memory holds it.
        request(2, 0, 0xFFFFFE00, DATA, 1, 2);
        EXPECT_EQ(io_error(), IOERR_BADADDRESS);
        EXPECT_EQ(io_actual(), 0u);
    }
    mount_table_clear();
    // The files go first because rmdir removes only an empty directory.
    for (const std::string& p : {tiny, fifo, huge}) unlink(p.c_str());
    rmdir(dir.c_str());
}

// A compressed image is unpacked; the device reads the unpacked bytes and
// writes go to the copy, never to the compressed file.
TEST_F(HardfileTest, CompressedImage) {
    const std::string packed = path + ".gz";
    if (!disk_test::gzip_into(path, packed)) GTEST_SKIP() << "gzip is not installed";
    struct stat before;
    ASSERT_EQ(stat(packed.c_str(), &before), 0);
    ASSERT_EQ(mount_table_add(nullptr, packed.c_str(), 0, 8, 1, 0), nullptr);
    EXPECT_EQ(mount_table_hardfile(2)->read_only, 0);
    // The size is that of the unpacked data, not of the smaller or larger gzip file.
    EXPECT_EQ(mount_table_hardfile(2)->size, IMAGE_SIZE);
    request(2, 512, 512, DATA, 1, 2);
    EXPECT_EQ(io_error(), 0);
    for (uint32_t i = 0; i < 512; i++) ASSERT_EQ(peek_byte(DATA + i), (uint8_t)((512 + i) * 7)) << i;
    request(3, 512, 512, DATA, 1, 2);
    EXPECT_EQ(io_error(), 0);
    EXPECT_EQ(io_actual(), 512u);
    struct stat after;
    ASSERT_EQ(stat(packed.c_str(), &after), 0);
    // Size and both parts of the modification time must match, since a rewrite of the same length
    // would not show in the size.
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    mount_table_clear();
    unlink(packed.c_str());
}
