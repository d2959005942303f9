// The file-system boot code: the 68k routines at 0xF00004-0xF00339 of the
// emulator ROM that bring the mounted host directories and hardfiles into
// AmigaDOS. The boot routine starts DOS, the mount routine (the hard-disk
// device's initialisation) makes the DOS device nodes, the EXTER server
// posts the host's notifications, and the handler process behind the
// segment at 0xF00008 hands every packet of a directory volume to the host.
//
// The words below are the assembled form of tests/m68k/fs_boot_code.s; a
// test compares the two byte for byte. Addresses in the comments are those
// of the reference layout (start 0xF00004). Every routine starts at its
// reference address; the gaps between them are NOPs.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "expansion/filesys.h"
#include "expansion/traps.h"

constexpr uint32_t BOOT_CODE_START = 0xF00004;
constexpr uint32_t BOOT_CODE_END = 0xF0033A;  // 822 bytes
constexpr uint16_t OPCODE_NOP = 0x4E71;

// Offsets of the routines from the start.
constexpr uint32_t HEADER = 0x000;     // length word, segment, BRA.W, offsets
constexpr uint32_t BOOT = 0x01C;       // 0xF00020
constexpr uint32_t EXTER = 0x030;      // 0xF00034
constexpr uint32_t MOUNT = 0x074;      // 0xF00078
constexpr uint32_t INSTALL = 0x104;    // 0xF00108
constexpr uint32_t MOUNT_ONE = 0x134;  // 0xF00138
constexpr uint32_t HANDLER = 0x1CA;    // 0xF001CE
constexpr uint32_t REPLY = 0x29E;      // 0xF002A2
constexpr uint32_t LOCK_POOL = 0x2AC;  // 0xF002B0
constexpr uint32_t STRINGS = 0x308;    // 0xF0030C
constexpr uint32_t SEGMENT = 0x004;    // the handler segment, 0xF00008

uint32_t filesys_boot_entry, filesys_mount_entry;

// NOPs from the builder's position up to the routine's place, then its words.
static void place(uint32_t address, const uint16_t* words, size_t count) {
    if (rom_position() > address) {
        std::fprintf(stderr, "file-system boot code: routine at $%x overlaps\n", (unsigned)address);
        std::abort();
    }
    while (rom_position() < address) rom_emit_word(OPCODE_NOP);
    for (size_t i = 0; i < count; i++) rom_emit_word(words[i]);
}

template <size_t N>
static void place(uint32_t address, const uint16_t (&words)[N]) {
    place(address, words, N);
}

// Library vector offsets: exec FindResident -96, AddIntServer -168,
// AllocMem -198, FreeMem -210, Enqueue -270, FindTask -294, PutMsg -366,
// GetMsg -372, WaitPort -384, CloseLibrary -414, OpenLibrary -552,
// AddMemList -618; expansion MakeDosNode -144, AddDosNode -150.

// 0xF00004: the segment DOS runs for a directory volume, then the routine
// offsets from 0xF0000C (nothing reads them).
static const uint16_t header[] = {
    0x0000, 0x0010,  // .LONG 16              the segment's length word
    0x0000, 0x0000,  // .LONG 0               0xF00008: no next segment
    0x6000, 0x01C0,  // BRA.W $F001CE         the handler process
    0x0000, 0x012C,  // .LONG $12C            mounting of one entry
    0x0000, 0x006C,  // .LONG $6C             mount routine
    0x0000, 0x0028,  // .LONG $28             EXTER server
    0x0000, 0x0014,  // .LONG $14             boot routine
};

// 0xF00020, BootPoint: the init code of the dos.library resident, whose
// return is this routine's.
static const uint16_t boot[] = {
    0x2C78, 0x0004,  // MOVEA.L $4.W,A6
    0x43FA, 0x02F5,  // LEA $F0031B(PC),A1    "dos.library"
    0x4EAE, 0xFFA0,  // JSR -96(A6)           FindResident
    0x2040,          // MOVEA.L D0,A0
    0x2068, 0x0016,  // MOVEA.L 22(A0),A0     rt_Init
    0x4ED0,          // JMP (A0)
};

// 0xF00034, server of the EXTER chain: posts the notification message of
// every handler port the host names. D0 0 and Z set when not ours; A2 kept.
static const uint16_t exter_server[] = {
    0x2F0A,                  // MOVE.L A2,-(SP)
    0x7000,                  // MOVEQ #0,D0
    0x4EB9, 0x00F0, 0xFF50,  // JSR $F0FF50           anything to do?
    0x4A80,                  // TST.L D0
    0x672E,                  // BEQ.S $F00070
    0x2C78, 0x0004,          // MOVEA.L $4.W,A6
    0x7002,                  // $F00046: MOVEQ #2,D0
    0x4EB9, 0x00F0, 0xFF50,  // JSR $F0FF50           next handler port
    0x4A80,                  // TST.L D0
    0x6714,                  // BEQ.S $F00066
    0x2440,                  // MOVEA.L D0,A2
    0x7003,                  // MOVEQ #3,D0
    0x4EB9, 0x00F0, 0xFF50,  // JSR $F0FF50           its notification message
    0x204A,                  // MOVEA.L A2,A0
    0x2240,                  // MOVEA.L D0,A1
    0x4EAE, 0xFE92,          // JSR -366(A6)          PutMsg
    0x60E0,                  // BRA.S $F00046
    0x7004,                  // $F00066: MOVEQ #4,D0
    0x4EB9, 0x00F0, 0xFF50,  // JSR $F0FF50
    0x7001,                  // MOVEQ #1,D0
    0x245F,                  // $F00070: MOVEA.L (SP)+,A2
    0x4A80,                  // TST.L D0
    0x4E75,                  // RTS
};

// 0xF00078, the hard-disk device's initialisation routine (D0 the device,
// returned unchanged): a DOS node with a boot node per mount entry, the
// EXTER server, chip RAM above 2 MB.
static const uint16_t mount[] = {
    0x48E7, 0xFFFE,          // MOVEM.L D0-D7/A0-A6,-(SP)
    0x2C78, 0x0004,          // MOVEA.L $4.W,A6
    0x2A79, 0x00F0, 0xFFFC,  // MOVEA.L $F0FFFC,A5    board base + $2000
    0x43FA, 0x029F,          // LEA $F00327(PC),A1    "expansion.library"
    0x7024,                  // MOVEQ #36,D0
    0x7A00,                  // MOVEQ #0,D5
    0x4EAE, 0xFDD8,          // JSR -552(A6)          OpenLibrary
    0x4A80,                  // TST.L D0
    0x660C,                  // BNE.S $F000A2
    0x43FA, 0x028F,          // LEA $F00327(PC),A1
    0x7000,                  // MOVEQ #0,D0
    0x7A01,                  // MOVEQ #1,D5           an older system: no hardfiles
    0x4EAE, 0xFDD8,          // JSR -552(A6)          OpenLibrary
    0x2840,                  // $F000A2: MOVEA.L D0,A4
    0x4A80,                  // TST.L D0
    0x6738,                  // BEQ.S $F000E0         no expansion library: no mounts
    0x7058,                  // MOVEQ #88,D0
    0x7201,                  // MOVEQ #1,D1           MEMF_PUBLIC
    0x4EAE, 0xFF3A,          // JSR -198(A6)          AllocMem
    0x4A80,                  // TST.L D0
    0x6726,                  // BEQ.S $F000DA
    0x2040,                  // MOVEA.L D0,A0         the MakeDosNode packet
    0x224D,                  // MOVEA.L A5,A1
    0x2440,                  // MOVEA.L D0,A2
    0x7215,                  // MOVEQ #21,D1
    0x24D9,                  // $F000BC: MOVE.L (A1)+,(A2)+
    0x51C9, 0xFFFC,          // DBRA D1,$F000BC
    0x7C00,                  // MOVEQ #0,D6           entry index
    0x7E01,                  // MOVEQ #1,D7           with boot nodes
    0x6004,                  // BRA.S $F000CC
    0x616E,                  // $F000C8: BSR.S $F00138
    0x5286,                  // ADDQ.L #1,D6
    0xBCAD, 0x010C,          // $F000CC: CMP.L $10C(A5),D6    mount count
    0x65F6,                  // BCS.S $F000C8
    0x2248,                  // MOVEA.L A0,A1
    0x7058,                  // MOVEQ #88,D0
    0x4EAE, 0xFF2E,          // JSR -210(A6)          FreeMem: MakeDosNode copied it
    0x224C,                  // $F000DA: MOVEA.L A4,A1
    0x4EAE, 0xFE62,          // JSR -414(A6)          CloseLibrary
    0x6126,                  // $F000E0: BSR.S $F00108
    0x4EB9, 0x00F0, 0xFF80,  // JSR $F0FF80           chip-RAM size
    0x0480, 0x0020, 0x0000,  // SUB.L #$200000,D0
    0x6310,                  // BLS.S $F00100
    0x7203,                  // MOVEQ #3,D1           MEMF_PUBLIC | MEMF_CHIP
    0x74F6,                  // MOVEQ #-10,D2
    0x41F9, 0x0020, 0x0000,  // LEA $200000,A0
    0x93C9,                  // SUBA.L A1,A1
    0x4EAE, 0xFD96,          // JSR -618(A6)          AddMemList
    0x4CDF, 0x7FFF,          // $F00100: MOVEM.L (SP)+,D0-D7/A0-A6
    0x4E75,                  // RTS
};

// 0xF00108, A6 ExecBase: the Interrupt record of the EXTER server.
static const uint16_t install_server[] = {
    0x701A,                  // MOVEQ #26,D0
    0x223C, 0x0001, 0x0001,  // MOVE.L #$10001,D1     MEMF_PUBLIC | MEMF_CLEAR
    0x4EAE, 0xFF3A,          // JSR -198(A6)          AllocMem
    0x2240,                  // MOVEA.L D0,A1
    0x4A80,                  // TST.L D0
    0x671A,                  // BEQ.S $F00134
    0x41FA, 0x01F0,          // LEA $F0030C(PC),A0    "TYX filesystem"
    0x2348, 0x000A,          // MOVE.L A0,10(A1)      ln_Name
    0x41FA, 0xFF10,          // LEA $F00034(PC),A0
    0x2348, 0x000E,          // MOVE.L A0,14(A1)      is_Data
    0x2348, 0x0012,          // MOVE.L A0,18(A1)      is_Code
    0x700D,                  // MOVEQ #13,D0          INTB_EXTER
    0x4EAE, 0xFF58,          // JSR -168(A6)          AddIntServer
    0x4E75,                  // $F00134: RTS
};

// 0xF00138, mounting of entry D6: A0 packet (kept), D7 boot-node flag, D5
// older-system flag, A4 ExpansionBase, A6 ExecBase.
static void place_mount_one(uint32_t address, uint32_t segment) {
    const uint16_t seg_hi = (uint16_t)(segment >> 18), seg_lo = (uint16_t)(segment >> 2);
    const uint16_t words[] = {
        0x2F08,                          // MOVE.L A0,-(SP)
        0x2A79, 0x00F0, 0xFFFC,          // MOVEA.L $F0FFFC,A5
        0x4EB9, 0x00F0, 0xFF28,          // JSR $F0FF28           the packet; D0 1: hardfile
        0x2600,                          // MOVE.L D0,D3
        0xC085,                          // AND.L D5,D0
        0x667C,                          // BNE.S $F001C8         a hardfile on an older system
        0xC94E,                          // EXG A4,A6
        0x4EAE, 0xFF70,                  // JSR -144(A6)          MakeDosNode
        0xC94E,                          // EXG A4,A6
        0x2640,                          // MOVEA.L D0,A3
        0x4A80,                          // TST.L D0
        0x676E,                          // BEQ.S $F001C8
        0x4EB9, 0x00F0, 0xFF20,          // JSR $F0FF20           the startup key
        0x7000,                          // MOVEQ #0,D0
        0x2740, 0x0008,                  // MOVE.L D0,8(A3)       dn_Task
        0x2740, 0x0010,                  // MOVE.L D0,16(A3)      dn_Handler
        0x4A83,                          // TST.L D3
        0x6614,                          // BNE.S $F00182
        0x277C, 0x0000, 0x0FA0, 0x0014,  // MOVE.L #4000,20(A3)   dn_StackSize
        0x70FF,                          // MOVEQ #-1,D0
        0x2740, 0x0024,                  // MOVE.L D0,36(A3)      dn_GlobalVec
        0x203C, seg_hi, seg_lo,          // MOVE.L #$3C0002,D0   BPTR of $F00008
        0x2740, 0x0020,                  // $F00182: MOVE.L D0,32(A3)  dn_SegList
        0x4A87,                          // TST.L D7
        0x6730,                          // BEQ.S $F001BA
        0x7014,                          // MOVEQ #20,D0
        0x223C, 0x0001, 0x0001,          // MOVE.L #$10001,D1
        0x4EAE, 0xFF3A,                  // JSR -198(A6)          AllocMem: the BootNode
        0x2240,                          // MOVEA.L D0,A1
        0x4A80,                          // TST.L D0
        0x672C,                          // BEQ.S $F001C8
        0x303C, 0x10FF,                  // MOVE.W #$10FF,D0      NT_BOOTNODE, priority -1
        0x9006,                          // SUB.B D6,D0           ... - index
        0x3340, 0x0008,                  // MOVE.W D0,8(A1)       ln_Type, ln_Pri
        0x236D, 0x0104, 0x000A,          // MOVE.L $104(A5),10(A1)  ln_Name: the ConfigDev
        0x234B, 0x0010,                  // MOVE.L A3,16(A1)      bn_DeviceNode
        0x41EC, 0x004A,                  // LEA $4A(A4),A0        eb_MountList
        0x4EAE, 0xFEF2,                  // JSR -270(A6)          Enqueue
        0x600E,                          // BRA.S $F001C8
        0x70FF,                          // $F001BA: MOVEQ #-1,D0  boot priority
        0x7200,                          // MOVEQ #0,D1
        0x204B,                          // MOVEA.L A3,A0
        0xC94E,                          // EXG A4,A6
        0x4EAE, 0xFF6A,                  // JSR -150(A6)          AddDosNode
        0xC94E,                          // EXG A4,A6
        0x205F,                          // $F001C8: MOVEA.L (SP)+,A0
        0x4E75,                          // RTS
    };
    place(address, words, sizeof words / sizeof words[0]);
}

// 0xF001CE, the handler process. A2 DOSBase, A3 handler block, A4 message,
// D3 its packet, A5 own port, D4 the block's size, D5 packets with the
// host, D6 lock blocks allocated (low word) and freed (high word). A
// deferred message's second long is its mark: 0 with the host, negative
// done, 1 held back (not yet handed over).
static const uint16_t handler[] = {
    0x2C78, 0x0004,          // MOVEA.L $4.W,A6
    0x93C9,                  // SUBA.L A1,A1
    0x4EAE, 0xFEDA,          // JSR -294(A6)          FindTask
    0x2A40,                  // MOVEA.L D0,A5
    0x4BED, 0x005C,          // LEA $5C(A5),A5        pr_MsgPort
    0x43FA, 0x013B,          // LEA $F0031B(PC),A1    "dos.library"
    0x7000,                  // MOVEQ #0,D0
    0x4EAE, 0xFDD8,          // JSR -552(A6)          OpenLibrary
    0x2440,                  // MOVEA.L D0,A2
    0x283C, 0x0000, 0x009D,  // MOVE.L #157,D4
    0x2004,                  // MOVE.L D4,D0
    0x223C, 0x0001, 0x0001,  // MOVE.L #$10001,D1
    0x4EAE, 0xFF3A,          // JSR -198(A6)          AllocMem: the handler block
    0x2640,                  // MOVEA.L D0,A3
    0x7A00,                  // MOVEQ #0,D5
    0x7C00,                  // MOVEQ #0,D6
    0x6122,                  // BSR.S $F00226         the startup packet
    0x7000,                  // MOVEQ #0,D0
    0x4EB9, 0x00F0, 0xFF40,  // JSR $F0FF40           start the unit
    0x2E00,                  // MOVE.L D0,D7
    0x6100, 0x0092,          // BSR.W $F002A2
    0x4A87,                  // TST.L D7
    0x6724,                  // BEQ.S $F0023A
    0x224B,                  // MOVEA.L A3,A1         refused: the process ends
    0x2004,                  // MOVE.L D4,D0
    0x4EAE, 0xFF2E,          // JSR -210(A6)          FreeMem
    0x224A,                  // MOVEA.L A2,A1
    0x4EAE, 0xFE62,          // JSR -414(A6)          CloseLibrary
    0x4E75,                  // RTS
    0x204D,                  // $F00226: MOVEA.L A5,A0   next message
    0x4EAE, 0xFE80,          // JSR -384(A6)          WaitPort
    0x204D,                  // MOVEA.L A5,A0
    0x4EAE, 0xFE8C,          // JSR -372(A6)          GetMsg
    0x2840,                  // MOVEA.L D0,A4
    0x262C, 0x000A,          // MOVE.L 10(A4),D3      ln_Name: the packet
    0x4E75,                  // RTS
    0x61EA,                  // $F0023A: BSR.S $F00226
    0x663A,                  // BNE.S $F00278
    0x7001,                  // MOVEQ #1,D0           the notification message
    0x4EB9, 0x00F0, 0xFF50,  // JSR $F0FF50
    0x43EB, 0x0004,          // LEA 4(A3),A1          the link to the current message
    0x2011,                  // $F0024A: MOVE.L (A1),D0
    0x67EC,                  // BEQ.S $F0023A
    0x2040,                  // MOVEA.L D0,A0
    0x2028, 0x0004,          // MOVE.L 4(A0),D0       its mark
    0x671E,                  // BEQ.S $F00274         with the host: keep it
    0x2290,                  // MOVE.L (A0),(A1)      unlink it
    0x2F09,                  // MOVE.L A1,-(SP)
    0x4A80,                  // TST.L D0
    0x6A0A,                  // BPL.S $F00268
    0x2628, 0x000A,          // MOVE.L 10(A0),D3      done: reply it
    0x613E,                  // BSR.S $F002A2
    0x5385,                  // SUBQ.L #1,D5
    0x6008,                  // BRA.S $F00270
    0x2248,                  // $F00268: MOVEA.L A0,A1   held back: to the own port
    0x204D,                  // MOVEA.L A5,A0         again, taken up as a new packet
    0x4EAE, 0xFE92,          // JSR -366(A6)          PutMsg
    0x225F,                  // $F00270: MOVEA.L (SP)+,A1
    0x60D6,                  // BRA.S $F0024A
    0x2248,                  // $F00274: MOVEA.L A0,A1
    0x60D2,                  // BRA.S $F0024A
    0x7014,                  // $F00278: MOVEQ #20,D0
    0xBA80,                  // CMP.L D0,D5
    0x6D08,                  // BLT.S $F00286
    0x7001,                  // MOVEQ #1,D0           too many with the host: hold back
    0x2940, 0x0004,          // MOVE.L D0,4(A4)
    0x6012,                  // BRA.S $F00298
    0x6128,                  // $F00286: BSR.S $F002B0
    0x4EB9, 0x00F0, 0xFF30,  // JSR $F0FF30           the packet to the host
    0x4A80,                  // TST.L D0
    0x6604,                  // BNE.S $F00296
    0x610E,                  // BSR.S $F002A2
    0x60A4,                  // BRA.S $F0023A
    0x5285,                  // $F00296: ADDQ.L #1,D5
    0x28AB, 0x0004,          // $F00298: MOVE.L 4(A3),(A4)   onto the deferred list
    0x274C, 0x0004,          // MOVE.L A4,4(A3)
    0x6098,                  // BRA.S $F0023A
};

// 0xF002A2: reply the packet D3, naming the own port A5 as its port.
static const uint16_t reply[] = {
    0x2243,          // MOVEA.L D3,A1
    0x2019,          // MOVE.L (A1)+,D0       dp_Link: the message
    0x2051,          // MOVEA.L (A1),A0       dp_Port: the reply port
    0x228D,          // MOVE.L A5,(A1)
    0x2240,          // MOVEA.L D0,A1
    0x4EEE, 0xFE92,  // JMP -366(A6)          PutMsg
};

// 0xF002B0: keep 3 to 6 blocks of 24 bytes on the free list at (A3), so
// the host finds one for a lock. D0, D1, A0, A1 changed.
static const uint16_t lock_pool[] = {
    0x2F02,                  // MOVE.L D2,-(SP)
    0x7400,                  // MOVEQ #0,D2
    0x204B,                  // MOVEA.L A3,A0
    0x2010,                  // $F002B6: MOVE.L (A0),D0   count them
    0x6706,                  // BEQ.S $F002C0
    0x2040,                  // MOVEA.L D0,A0
    0x5282,                  // ADDQ.L #1,D2
    0x60F6,                  // BRA.S $F002B6
    0x5782,                  // $F002C0: SUBQ.L #3,D2
    0x6A1A,                  // BPL.S $F002DE
    0x7018,                  // $F002C4: MOVEQ #24,D0   fewer than 3: add blocks
    0x7201,                  // MOVEQ #1,D1
    0x4EAE, 0xFF3A,          // JSR -198(A6)          AllocMem
    0x4A80,                  // TST.L D0
    0x6732,                  // BEQ.S $F00302
    0x2040,                  // MOVEA.L D0,A0
    0x2093,                  // MOVE.L (A3),(A0)
    0x2688,                  // MOVE.L A0,(A3)
    0x5246,                  // ADDQ.W #1,D6
    0x5282,                  // ADDQ.L #1,D2
    0x6BE8,                  // BMI.S $F002C4
    0x6024,                  // BRA.S $F00302
    0x5982,                  // $F002DE: SUBQ.L #4,D2
    0x6B20,                  // BMI.S $F00302         fewer than 7: keep them
    0x2053,                  // MOVEA.L (A3),A0
    0x2050,                  // MOVEA.L (A0),A0
    0x2050,                  // MOVEA.L (A0),A0       the third block
    0x2010,                  // $F002E8: MOVE.L (A0),D0   free every one after it
    0x6716,                  // BEQ.S $F00302
    0x2240,                  // MOVEA.L D0,A1
    0x2091,                  // MOVE.L (A1),(A0)
    0x2F08,                  // MOVE.L A0,-(SP)
    0x7018,                  // MOVEQ #24,D0
    0x4EAE, 0xFF2E,          // JSR -210(A6)          FreeMem
    0x205F,                  // MOVEA.L (SP)+,A0
    0x0686, 0x0001, 0x0000,  // ADD.L #$10000,D6
    0x60E6,                  // BRA.S $F002E8
    0x241F,                  // $F00302: MOVE.L (SP)+,D2
    0x4E75,                  // RTS
};

// 0xF0030C.
static const char* const strings[] = {"TYX filesystem", "dos.library", "expansion.library"};

void emit_filesys_boot_code(uint32_t expansion_name, uint32_t dos_name) {
    filesys_set_library_names(expansion_name, dos_name);
    rom_align(4);
    const uint32_t start = rom_position();
    filesys_boot_entry = start + BOOT;
    filesys_mount_entry = start + MOUNT;

    place(start + HEADER, header);
    place(start + BOOT, boot);
    place(start + EXTER, exter_server);
    place(start + MOUNT, mount);
    place(start + INSTALL, install_server);
    place_mount_one(start + MOUNT_ONE, start + SEGMENT);
    place(start + HANDLER, handler);
    place(start + REPLY, reply);
    place(start + LOCK_POOL, lock_pool);
    place(start + STRINGS, nullptr, 0);
    for (const char* s : strings) {
        do rom_emit_byte((uint8_t)*s);
        while (*s++);
    }
    while (rom_position() < start + (BOOT_CODE_END - BOOT_CODE_START)) rom_emit_byte(0);
    filesys_boot_code_present = 1;
}
