// The hard-disk image device "tyxhf.device".
#pragma once

#include <cstdint>

// Request fields (IOStdReq) the device uses.
constexpr uint32_t IO_LN_TYPE = 8;
constexpr uint32_t IO_DEVICE = 20;
constexpr uint32_t IO_UNIT = 24;
constexpr uint32_t IO_COMMAND = 28;
constexpr uint32_t IO_FLAGS = 30;
constexpr uint32_t IO_ERROR = 31;
constexpr uint32_t IO_ACTUAL = 32;
constexpr uint32_t IO_LENGTH = 36;
constexpr uint32_t IO_DATA = 40;
constexpr uint32_t IO_OFFSET = 44;
constexpr uint32_t LIB_OPEN_COUNT = 32;

// Errors of the device's requests.
constexpr int8_t IOERR_OPENFAIL = -1;
constexpr int8_t IOERR_NOCMD = -3;
constexpr int8_t IOERR_BADLENGTH = -4;      // offset or length not whole blocks, or past the image
constexpr int8_t IOERR_BADADDRESS = -5;     // a buffer outside one memory bank, or odd
constexpr int8_t TDERR_NOT_SPECIFIED = 20;  // the host could not read or write the image
constexpr int8_t TDERR_WRITE_PROT = 28;

extern int hardfile_open_count;
// Amiga addresses of the device's stubs and tables in the emulator ROM.
extern uint32_t hardfile_open_stub, hardfile_close_stub, hardfile_expunge_stub, hardfile_beginio_stub,
    hardfile_abortio_stub, hardfile_function_table, hardfile_init_data, hardfile_init_table;
extern uint32_t hardfile_device_name, hardfile_id_string;

// hardfile.cpp
void hardfile_setup_device();
