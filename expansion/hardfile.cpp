// The hard-disk image device: unit n is mount entry n when that entry is an
// image file. Every request completes at once; the BeginIO stub replies it
// unless the caller asked for quick I/O.
#include "expansion/hardfile.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "core/memory.h"
#include "core/newcpu.h"
#include "expansion/filesys.h"
#include "expansion/traps.h"

constexpr uint32_t FILESYS_MOUNT_ENTRY = 0xF00078;
constexpr uint32_t NULL_FUNCTION_STUB = 0xF00000;
constexpr uint32_t INIT_DATA_SIZE = 0x100;
constexpr uint32_t OPCODE_RTS = 0x4E75;
constexpr uint8_t NT_MESSAGE = 5;
constexpr uint8_t NT_REPLYMSG = 7;
constexpr uint32_t ABORT_NOTHING = (uint32_t)-3;

enum hardfile_command : uint32_t {
    CMD_READ = 2,
    CMD_WRITE = 3,
    CMD_UPDATE = 4,
    CMD_CLEAR = 5,
    TD_MOTOR = 9,
    TD_SEEK = 10,
    TD_FORMAT = 11,
    TD_REMOVE = 12,
    TD_CHANGENUM = 13,
    TD_CHANGESTATE = 14,
    TD_PROTSTATUS = 15,
    TD_GETDRIVETYPE = 18,
    TD_GETNUMTRACKS = 19,
    TD_REMCHANGEINT = 20,
    TD_GETGEOMETRY = 21,
};

int hardfile_open_count;
uint32_t hardfile_open_stub, hardfile_close_stub, hardfile_expunge_stub, hardfile_beginio_stub,
    hardfile_abortio_stub, hardfile_function_table, hardfile_init_data, hardfile_init_table;
uint32_t hardfile_device_name, hardfile_id_string;

static uint32_t hardfile_open() {
    const uint32_t request = cpu_state.addr_reg[1];
    const uint32_t device = cpu_state.addr_reg[6];
    const uint32_t unit = cpu_state.data_reg[0];
    if (!mount_table_hardfile(unit)) {
        put_long(request + IO_DEVICE, 0xFFFFFFFF);
        put_byte(request + IO_ERROR, (uint8_t)IOERR_OPENFAIL);
        return (uint32_t)-1;
    }
    hardfile_open_count++;
    put_word(device + LIB_OPEN_COUNT, get_word(device + LIB_OPEN_COUNT) + 1);
    put_long(request + IO_UNIT, unit);
    put_byte(request + IO_ERROR, 0);
    put_byte(request + IO_LN_TYPE, NT_REPLYMSG);
    return 0;
}

static uint32_t hardfile_close() {
    const uint32_t device = cpu_state.addr_reg[6];
    hardfile_open_count--;
    put_word(device + LIB_OPEN_COUNT, get_word(device + LIB_OPEN_COUNT) - 1);
    return 0;
}

static uint32_t hardfile_expunge() { return 0; }
static uint32_t hardfile_abortio() { return ABORT_NOTHING; }

// The most one host call moves, so that a large request is not one huge
// system call.
constexpr uint32_t TRANSFER_PIECE = 0x100000;

// Moves length bytes between the image at offset and host memory, piece by
// piece; the bytes moved.
static uint32_t move_pieces(int fd, uint8_t* memory, uint32_t length, uint32_t offset, bool write) {
    uint32_t done = 0;
    while (done < length) {
        const size_t n = std::min(length - done, TRANSFER_PIECE);
        const off_t position = (off_t)offset + done;
        const ssize_t r =
            write ? pwrite(fd, memory + done, n, position) : pread(fd, memory + done, n, position);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        done += (uint32_t)r;
    }
    return done;
}

// Reads or writes whole blocks between the image and Amiga memory; returns
// the request's error (0 when done). A request is performed whole or not at
// all: its blocks must lie in the image and its buffer in one memory bank
// (for a read, one the Amiga may write), checked before anything moves, and
// the data then goes straight between the host file and that memory.
static int8_t hardfile_transfer(const mount_entry* image, uint32_t request, bool write) {
    const uint32_t offset = get_long(request + IO_OFFSET);
    const uint32_t length = get_long(request + IO_LENGTH);
    const uint32_t data = get_long(request + IO_DATA);
    put_long(request + IO_ACTUAL, 0);
    if (data & 1) return IOERR_BADADDRESS;
    if (offset % HARDFILE_BLOCK || length % HARDFILE_BLOCK || (uint64_t)offset + length > image->size)
        return IOERR_BADLENGTH;
    if (write && image->read_only) return TDERR_WRITE_PROT;
    if (length == 0) return 0;
    uint8_t* memory = amiga_memory_block(data, length, !write);
    if (!memory) return IOERR_BADADDRESS;
    const uint32_t done = move_pieces(image->fd, memory, length, offset, write);
    put_long(request + IO_ACTUAL, done);
    return done == length ? 0 : TDERR_NOT_SPECIFIED;
}

static uint32_t hardfile_beginio() {
    const uint32_t request = cpu_state.addr_reg[1];
    put_byte(request + IO_LN_TYPE, NT_MESSAGE);
    put_byte(request + IO_ERROR, 0);
    // A unit changed after opening reaches no image.
    const mount_entry* image = mount_table_hardfile(get_long(request + IO_UNIT));
    if (!image) {
        put_byte(request + IO_ERROR, (uint8_t)IOERR_OPENFAIL);
        return 0;
    }
    int8_t error = 0;
    switch (get_word(request + IO_COMMAND)) {
        case CMD_READ:
            error = hardfile_transfer(image, request, false);
            break;
        case CMD_WRITE:
        case TD_FORMAT:
            error = hardfile_transfer(image, request, true);
            break;
        case CMD_UPDATE:
        case CMD_CLEAR:
        case TD_MOTOR:
        case TD_SEEK:
        case TD_REMOVE:
        case TD_CHANGENUM:
        case TD_CHANGESTATE:
        case TD_PROTSTATUS:
        case TD_REMCHANGEINT:
        case TD_GETGEOMETRY:
            put_long(request + IO_ACTUAL, 0);
            break;
        case TD_GETDRIVETYPE:
            std::fputs("Shouldn't happen\n", stdout);
            put_long(request + IO_ACTUAL, 1);
            break;
        case TD_GETNUMTRACKS:
            std::fputs("Shouldn't happen 2\n", stdout);
            put_long(request + IO_ACTUAL, 0);
            break;
        default:
            error = IOERR_NOCMD;
            break;
    }
    put_byte(request + IO_ERROR, (uint8_t)error);
    return 0;
}

static uint32_t emit_stub(trap_function f) {
    const uint32_t address = rom_position();
    rom_emit_trap_call(define_trap(f));
    rom_emit_word(OPCODE_RTS);
    return address;
}

void hardfile_setup_device() {
    hardfile_open_count = 0;
    hardfile_device_name = rom_emit_string("tyxhf.device");
    hardfile_id_string = rom_emit_string("TYX hardfile.device 0.2");

    hardfile_open_stub = emit_stub(hardfile_open);
    hardfile_close_stub = emit_stub(hardfile_close);
    hardfile_expunge_stub = emit_stub(hardfile_expunge);

    hardfile_beginio_stub = rom_position();
    rom_emit_trap_call(define_trap(hardfile_beginio));
    static const uint16_t reply_unless_quick[] = {
        0x48E7, 0x8002,          // MOVEM.L D0/A6,-(SP)
        0x0829, 0x0000, 0x001E,  // BTST #0,30(A1)
        0x6608,                  // BNE.S the MOVEM below
        0x2C78, 0x0004,          // MOVEA.L 4.W,A6
        0x4EAE, 0xFE86,          // JSR ReplyMsg(A6)
        0x4CDF, 0x4001,          // MOVEM.L (SP)+,D0/A6
        0x4E75,                  // RTS
    };
    for (uint16_t w : reply_unless_quick) rom_emit_word(w);

    hardfile_abortio_stub = emit_stub(hardfile_abortio);

    hardfile_function_table = rom_position();
    for (uint32_t f : {hardfile_open_stub, hardfile_close_stub, hardfile_expunge_stub, NULL_FUNCTION_STUB,
                       hardfile_beginio_stub, hardfile_abortio_stub, 0xFFFFFFFFu})
        rom_emit_long(f);

    hardfile_init_data = rom_position();
    static const uint16_t before_name[] = {0xE000, 0x0008, 0x0300, 0xC000, 0x000A};
    for (uint16_t w : before_name) rom_emit_word(w);
    rom_emit_long(hardfile_device_name);
    static const uint16_t before_id[] = {0xE000, 0x000E, 0x0600, 0xD000, 0x0014, 0x0004,
                                         0xD000, 0x0016, 0x0000, 0xC000, 0x0018};
    for (uint16_t w : before_id) rom_emit_word(w);
    rom_emit_long(hardfile_id_string);
    rom_emit_word(0x0000);

    hardfile_init_table = rom_position();
    rom_emit_long(INIT_DATA_SIZE);
    rom_emit_long(hardfile_function_table);
    rom_emit_long(hardfile_init_data);
    rom_emit_long(FILESYS_MOUNT_ENTRY);
}
