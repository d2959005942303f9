// MOVEM: a register list to or from consecutive words or longs.
//
// The mask is the first extension word; the words of the addressing mode
// follow it. Each mask byte is walked with the bit tables of core/dispatch.h
// (lowest set bit, byte without it), so only the set bits cost anything.
// No flag changes and no exception.
#pragma once

#include "core/dispatch.h"
#include "cpu/access.h"
#include "cpu/flags.h"

// Stores the registers regs[0..7] named by the set bits of byte (bit i names
// regs[i], or regs[7 - i] when REVERSED) at ascending (or, REVERSED,
// descending) addresses from address; returns the address after the walk.
template <class P, int SIZE, bool REVERSED>
CPU_INLINE uint32_t movem_store_byte(unsigned byte, const uint32_t* regs, uint32_t address) {
    constexpr uint32_t step = (uint32_t)size_bytes<SIZE>;
    while (byte) {
        if constexpr (REVERSED) {
            address -= step;
            mem_write<P, SIZE>(address, regs[mask_lowest_bit_rev[byte]]);
        } else {
            mem_write<P, SIZE>(address, regs[mask_lowest_bit[byte]]);
            address += step;
        }
        byte = (unsigned)mask_without_lowest[byte];
    }
    return address;
}

// Loads the registers regs[i] named by the set bits i of byte from ascending
// addresses (a word sign-extended into the whole register); returns the
// address after the walk.
template <class P, int SIZE>
CPU_INLINE uint32_t movem_load_byte(unsigned byte, uint32_t* regs, uint32_t address) {
    constexpr uint32_t step = (uint32_t)size_bytes<SIZE>;
    while (byte) {
        regs[mask_lowest_bit[byte]] = sign_extend<SIZE>(mem_read<P, SIZE>(address));
        address += step;
        byte = (unsigned)mask_without_lowest[byte];
    }
    return address;
}

// MOVEM registers to memory ("MVMLE.z #1,d"): the memory operand is the
// destination slot. D0-D7 then A0-A7 at ascending addresses; for -(An) the
// mask is reversed (bit 0 is A7, bit 15 is D0), the stores run downwards from
// An, and An is written once at the end, so a listed An is stored with the
// value it had before the instruction.
INSN_FAMILY(MN_MVMLE) {
    static constexpr bool built = true;
    static void run(uint32_t opcode) {
        const unsigned mask = ext_word<P>(2);
        unsigned off = 4;
        if constexpr (DMODE == am::Apdi) {
            const unsigned n = field3<DPOS>(opcode);
            uint32_t address = cpu_state.addr_reg[n];
            if (!address_ok<P, SIZE>(address, opcode, 4)) return;
            if constexpr (P::compatible) finish<P>(off);
            address = movem_store_byte<P, SIZE, true>(mask & 0xFF, cpu_state.addr_reg, address);
            address = movem_store_byte<P, SIZE, true>(mask >> 8, cpu_state.data_reg, address);
            cpu_state.addr_reg[n] = address;
        } else {
            uint32_t address = ea_address<P, DMODE, SIZE>(field3<DPOS>(opcode), off);
            if (!address_ok<P, SIZE>(address, opcode, off)) return;
            if constexpr (P::compatible) finish<P>(off);
            address = movem_store_byte<P, SIZE, false>(mask & 0xFF, cpu_state.data_reg, address);
            movem_store_byte<P, SIZE, false>(mask >> 8, cpu_state.addr_reg, address);
        }
        if constexpr (!P::compatible) finish<P>(off);
    }
};

// MOVEM memory to registers ("MVMEL.z #1,s"): D0-D7 then A0-A7 from
// ascending addresses. The walk's address is kept apart from the registers;
// for (An)+ the final address is written to An after all loads, replacing a
// value loaded into it.
INSN_FAMILY(MN_MVMEL) {
    static constexpr bool built = true;
    static void run(uint32_t opcode) {
        const unsigned mask = ext_word<P>(2);
        unsigned off = 4;
        if constexpr (DMODE == am::Aipi) {
            const unsigned n = field3<DPOS>(opcode);
            uint32_t address = cpu_state.addr_reg[n];
            if (!address_ok<P, SIZE>(address, opcode, 4)) return;
            address = movem_load_byte<P, SIZE>(mask & 0xFF, cpu_state.data_reg, address);
            address = movem_load_byte<P, SIZE>(mask >> 8, cpu_state.addr_reg, address);
            cpu_state.addr_reg[n] = address;
        } else {
            uint32_t address = ea_address<P, DMODE, SIZE>(field3<DPOS>(opcode), off);
            if (!address_ok<P, SIZE>(address, opcode, off)) return;
            address = movem_load_byte<P, SIZE>(mask & 0xFF, cpu_state.data_reg, address);
            movem_load_byte<P, SIZE>(mask >> 8, cpu_state.addr_reg, address);
        }
        finish<P>(off);
    }
};
