// 68020 bit-field instructions: BFTST, BFEXTU, BFCHG, BFEXTS, BFCLR, BFFFO,
// BFSET and BFINS on a data register or on memory at any bit offset.
//
// The decoded record has the bit-field extension word as source (imm1) and
// the field's operand as destination.
#pragma once

#include <bit>

#include "cpu/access.h"
#include "cpu/flags.h"

// Offset and width from the extension word; registers are read here, before
// anything is written.
struct bitfield_spec {
    int32_t offset;  // immediate 0-31, or the whole signed offset register
    unsigned width;  // 1-32
};

CPU_INLINE bitfield_spec bitfield_decode(uint32_t ext) {
    bitfield_spec b;
    if (ext & 0x800)
        b.offset = (int32_t)cpu_state.data_reg[(ext >> 6) & 7];
    else
        b.offset = (int32_t)((ext >> 6) & 31);
    uint32_t w = (ext & 0x20) ? cpu_state.data_reg[ext & 7] : ext;
    w &= 31;
    b.width = w == 0 ? 32 : w;
    return b;
}

// The low `width` bits set (width 1-32).
CPU_INLINE uint32_t bitfield_mask(unsigned width) { return 0xFFFFFFFFu >> (32 - width); }

// What each operation does with the field (already read and right-aligned)
// once the flags are set. Returns true when the operation writes the field
// back, with the new value in *out.
template <int OP>
CPU_INLINE bool bitfield_operate(uint32_t field, uint32_t ext, const bitfield_spec& b, uint32_t* out) {
    const uint32_t mask = bitfield_mask(b.width);
    const unsigned dr = (ext >> 12) & 7;
    if constexpr (OP == MN_BFTST) {
        return false;
    } else if constexpr (OP == MN_BFEXTU) {
        cpu_state.data_reg[dr] = field;
        return false;
    } else if constexpr (OP == MN_BFEXTS) {
        uint32_t v = field;
        if (b.width < 32 && ((field >> (b.width - 1)) & 1)) v |= ~mask;
        cpu_state.data_reg[dr] = v;
        return false;
    } else if constexpr (OP == MN_BFFFO) {
        unsigned k = 0;
        while (k < b.width && !((field >> (b.width - 1 - k)) & 1)) k++;
        cpu_state.data_reg[dr] = (uint32_t)b.offset + k;
        return false;
    } else if constexpr (OP == MN_BFCHG) {
        *out = ~field & mask;
        return true;
    } else if constexpr (OP == MN_BFCLR) {
        *out = 0;
        return true;
    } else if constexpr (OP == MN_BFSET) {
        *out = mask;
        return true;
    } else {
        static_assert(OP == MN_BFINS, "bitfield_operate: not a bit-field mnemonic");
        *out = cpu_state.data_reg[dr] & mask;
        return true;
    }
}

// N and Z from the field before the change, or for BFINS from the value
// inserted; V = C = 0; X unchanged.
template <int OP>
CPU_INLINE void bitfield_flags(uint32_t field, uint32_t ext, const bitfield_spec& b) {
    uint32_t v = field;
    if constexpr (OP == MN_BFINS) v = cpu_state.data_reg[(ext >> 12) & 7] & bitfield_mask(b.width);
    cpu_flags.n = (int)((v >> (b.width - 1)) & 1);
    cpu_flags.z = v == 0;
    cpu_flags.v = 0;
    cpu_flags.c = 0;
}

template <int OP, class P, int DMODE, int DPOS>
CPU_INLINE void bitfield_run(uint32_t opcode) {
    const uint32_t ext = ext_word<P>(2);
    unsigned off = 4;
    const bitfield_spec b = bitfield_decode(ext);
    const unsigned shift_down = 32 - b.width;
    uint32_t field, value = 0;
    if constexpr (DMODE == am::Dreg) {
        // The register is a ring of 32 bits; the field starts at bit 31 - offset.
        uint32_t& reg = cpu_state.data_reg[field3<DPOS>(opcode)];
        const int o = (int)((uint32_t)b.offset & 31);
        const uint32_t rotated = std::rotl(reg, o);
        field = rotated >> shift_down;
        bitfield_flags<OP>(field, ext, b);
        if (bitfield_operate<OP>(field, ext, b, &value)) {
            const uint32_t field_bits = bitfield_mask(b.width) << shift_down;
            reg = std::rotr((rotated & ~field_bits) | (value << shift_down), o);
        }
    } else {
        static_assert(is_memory_mode<DMODE> && DMODE != am::Aipi && DMODE != am::Apdi,
                      "bit field: no such operand mode");
        const uint32_t base = ea_address<P, DMODE, sz::L>(field3<DPOS>(opcode), off);
        // Up to five bytes, A to A + 4, as a 40-bit window: one long and one byte.
        const uint32_t address = base + (uint32_t)(b.offset >> 3);
        const unsigned t = (unsigned)b.offset & 7;
        const uint32_t l = mem_read<P, sz::L>(address);
        const uint32_t byte = mem_read<P, sz::B>(address + 4) & 0xFF;
        const uint64_t window = (uint64_t)l << 8 | byte;
        const unsigned low = 40 - t - b.width;  // bit number of the field's last bit
        field = (uint32_t)(window >> low) & bitfield_mask(b.width);
        bitfield_flags<OP>(field, ext, b);
        if (bitfield_operate<OP>(field, ext, b, &value)) {
            const uint64_t field_bits = (uint64_t)bitfield_mask(b.width) << low;
            const uint64_t updated = (window & ~field_bits) | ((uint64_t)value << low);
            mem_write<P, sz::L>(address, (uint32_t)(updated >> 8));
            if (t + b.width > 32) mem_write<P, sz::B>(address + 4, (uint32_t)updated & 0xFF);
        }
    }
    finish<P>(off);
}

template <int FAMILY>
constexpr bool is_bitfield_family =
    FAMILY == MN_BFTST || FAMILY == MN_BFEXTU || FAMILY == MN_BFCHG || FAMILY == MN_BFEXTS ||
    FAMILY == MN_BFCLR || FAMILY == MN_BFFFO || FAMILY == MN_BFSET || FAMILY == MN_BFINS;

// One specialisation serves the eight operations: the mnemonic is the
// operation parameter of bitfield_run.
template <int FAMILY, class P, int SIZE, int SMODE, int DMODE, int SPOS, int DPOS, int CC>
requires is_bitfield_family<FAMILY>
struct insn<FAMILY, P, SIZE, SMODE, DMODE, SPOS, DPOS, CC> {
    static constexpr bool built = true;
    static void run(uint32_t opcode) { bitfield_run<FAMILY, P, DMODE, DPOS>(opcode); }
};
