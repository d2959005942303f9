// Operand access shared by every handler family: extension words, the
// addressing modes (brief and full extension formats), sized memory access,
// the odd-address test and the end of an instruction, each under the
// handler's policy.
//
// A handler keeps `unsigned off`, the offset from pc_host of the next
// extension word, starting at 2. Non-indexed operands read their words at
// pc_host + off and leave pc_host alone (off is a compile-time constant in
// those handlers); on the plain cores an indexed operand first moves pc_host
// up to its index word (pc_host += off, off = 0) and then moves pc_host past
// each word it reads. At the end the handler calls finish<P>(off), which
// moves pc_host past the rest of the instruction.
//
// The compatible core (P::compatible) never moves pc_host before the end, so
// current_pc() stays the instruction's address: the first extension word
// (off 2) comes from the prefetch window, the others from the program bytes;
// an (An)+ or -(An) step is made by commit() after the operand's odd-address
// test, not by decode(); it comes just before the read, which cannot see the
// register, so that the read's slow path keeps nothing but the address alive
// across its call; check() makes the odd-address test of a word or long memory
// operand; finish<P> reloads the window, and the memory write of a
// destination comes after it (finish_and_write).
#pragma once

#include <cstdint>

#include "core/insn_table.h"
#include "core/memory.h"
#include "core/newcpu.h"
#include "core/vectors.h"
#include "cpu/handler.h"

extern const int byte_step_by_areg[8];
extern const int quick_value_table[8];

template <int SIZE>
constexpr uint32_t size_mask = SIZE == sz::B   ? 0xFFu
                               : SIZE == sz::W ? 0xFFFFu
                                               : 0xFFFFFFFFu;
template <int SIZE>
constexpr uint32_t sign_bit = SIZE == sz::B   ? 0x80u
                              : SIZE == sz::W ? 0x8000u
                                              : 0x80000000u;
template <int SIZE>
constexpr int size_bytes = SIZE == sz::B   ? 1
                           : SIZE == sz::W ? 2
                                           : 4;
template <int SIZE>
constexpr int size_bits = 8 * size_bytes<SIZE>;

// Sign-extends the low bits of v at the operation size to 32 bits.
template <int SIZE>
CPU_INLINE uint32_t sign_extend(uint32_t v) {
    if constexpr (SIZE == sz::B)
        return (uint32_t)(int32_t)(int8_t)v;
    else if constexpr (SIZE == sz::W)
        return (uint32_t)(int32_t)(int16_t)v;
    else
        return v;
}

// Program words at pc_host + off.
template <class P>
CPU_INLINE uint32_t ext_word(unsigned off) {
    if constexpr (P::compatible) {
        if (off == 2) return (uint32_t)cpu_state.prefetch[2] << 8 | cpu_state.prefetch[3];
    }
    return read_be16(cpu_state.pc_host + off);
}
template <class P>
CPU_INLINE uint32_t ext_long(unsigned off) {
    if constexpr (P::compatible)
        return ext_word<P>(off) << 16 | ext_word<P>(off + 2);
    else
        return read_be32(cpu_state.pc_host + off);
}
template <class P>
CPU_INLINE uint32_t ext_word_sx(unsigned off) {
    return (uint32_t)(int32_t)(int16_t)ext_word<P>(off);
}

// End of an instruction's normal path: pc_host past its off bytes.
template <class P>
CPU_INLINE void finish(unsigned off) {
    cpu_state.pc_host += off;
    if constexpr (P::compatible) reload_prefetch();
}

// Data accesses: on a page marked PLAIN_RUNS_ON in place at once (even a
// word or long at the page's end stays inside the bank's bytes there);
// anything else out of line, through checked_*.
template <class P, int SIZE>
CPU_INLINE uint32_t mem_read(uint32_t a) {
    const uintptr_t base = plain_pages.read[a >> 16];
    if (base & PLAIN_RUNS_ON) [[likely]] {
        const uint8_t* h = reinterpret_cast<const uint8_t*>(base - PLAIN_RUNS_ON + a);
        if constexpr (SIZE == sz::B)
            return h[0];
        else if constexpr (SIZE == sz::W)
            return read_be16(h);
        else
            return read_be32(h);
    }
    if constexpr (SIZE == sz::B)
        return checked_bget(a);
    else if constexpr (SIZE == sz::W)
        return checked_wget(a);
    else
        return checked_lget(a);
}
template <class P, int SIZE>
CPU_INLINE void mem_write(uint32_t a, uint32_t v) {
    const uintptr_t base = plain_pages.write[a >> 16];
    if (base & PLAIN_RUNS_ON) [[likely]] {
        uint8_t* h = reinterpret_cast<uint8_t*>(base - PLAIN_RUNS_ON + a);
        if constexpr (SIZE == sz::B)
            h[0] = (uint8_t)v;
        else if constexpr (SIZE == sz::W)
            write_be16(h, v);
        else
            write_be32(h, v);
        return;
    }
    if constexpr (SIZE == sz::B)
        checked_bput(a, v);
    else if constexpr (SIZE == sz::W)
        checked_wput(a, v);
    else
        checked_lput(a, v);
}

// Fills the address-error record and enters vector 3. pc is what the frame
// reports: the address of the instruction plus 2 and 2 per extension word
// decoded up to the faulting access.
CPU_INLINE void raise_address_error(uint32_t address, uint32_t opcode, uint32_t pc) {
    address_error_address = address;
    address_error_opcode = (uint16_t)opcode;
    address_error_pc = pc;
    raise_exception(VECTOR_ADDRESS_ERROR, 0);
}

// Odd-address test of a word or long data access at a, on the compatible
// core only; off is the handler's extension-word offset after the operand.
// False after the address error has been raised: the handler returns.
template <class P, int SIZE>
CPU_INLINE bool address_ok(uint32_t a, uint32_t opcode, unsigned off) {
    if constexpr (!P::compatible || SIZE == sz::B) {
        return true;
    } else {
        if (!(a & 1)) [[likely]]
            return true;
        raise_address_error(a, opcode, current_pc() + off);
        return false;
    }
}

// Stores the low bits of v at the operation size into data register n.
template <int SIZE>
CPU_INLINE void set_dreg(unsigned n, uint32_t v) {
    uint32_t& r = cpu_state.data_reg[n];
    r = (r & ~size_mask<SIZE>) | (v & size_mask<SIZE>);
}

// Step of (An)+ and -(An).
template <int SIZE>
CPU_INLINE uint32_t areg_step(unsigned n) {
    if constexpr (SIZE == sz::B)
        return (uint32_t)byte_step_by_areg[n];
    else
        return (uint32_t)size_bytes<SIZE>;
}

// The full extension format after its index (already scaled and
// suppressed as w says): base displacement, memory indirection and outer
// displacement. p points past the extension word; pc_host is left past the
// last word read. Out of line: the brief format is the common one, and the
// handlers that inline it keep no registers for this path.
template <class P>
[[gnu::noinline]] uint32_t full_format_address(uint32_t base, uint32_t index, uint32_t w, uint8_t* p) {
    if (w & 0x80) base = 0;
    if (w & 0x40) index = 0;
    switch ((w >> 4) & 3) {
        case 2:
            base += (uint32_t)(int32_t)(int16_t)read_be16(p);
            p += 2;
            break;
        case 3:
            base += read_be32(p);
            p += 4;
            break;
        default:
            break;
    }
    uint32_t outer = 0;
    switch (w & 3) {
        case 2:
            outer = (uint32_t)(int32_t)(int16_t)read_be16(p);
            p += 2;
            break;
        case 3:
            outer = read_be32(p);
            p += 4;
            break;
        default:
            break;
    }
    cpu_state.pc_host = p;
    if (!(w & 4)) base += index;
    if (w & 3) base = mem_read<P, sz::L>(base);
    if (w & 4) base += index;
    return base + outer;
}

// Indexed operand of the plain cores: pc_host is moved to the index word and
// past every word read. base is the address register, or for PC-relative
// operands the address of the index word (computed here).
template <class P, bool PC_RELATIVE>
CPU_INLINE uint32_t indexed_address(uint32_t base, unsigned& off) {
    static_assert(!P::compatible, "indexed_address: the compatible core uses brief_indexed_address");
    uint8_t* p = cpu_state.pc_host + off;
    if constexpr (PC_RELATIVE) base = cpu_state.pc + (uint32_t)(p - cpu_state.pc_host_base);
    off = 0;
    const uint32_t w = read_be16(p);
    uint32_t index = cpu_state.regs[w >> 12];
    if (!(w & 0x800)) index = (uint32_t)(int32_t)(int16_t)index;
    if constexpr (P::full_extension) {
        index <<= (w >> 9) & 3;
        if (w & 0x100) return full_format_address<P>(base, index, w, p + 2);
    }
    cpu_state.pc_host = p + 2;
    return base + index + (uint32_t)(int32_t)(int8_t)w;
}

// Indexed operand of the compatible core: the brief word at off, pc_host
// left alone; base is An or the address of the brief word.
template <class P>
CPU_INLINE uint32_t brief_indexed_address(uint32_t base, unsigned& off) {
    const uint32_t w = ext_word<P>(off);
    off += 2;
    uint32_t index = cpu_state.regs[w >> 12];
    if (!(w & 0x800)) index = (uint32_t)(int32_t)(int16_t)index;
    return base + index + (uint32_t)(int32_t)(int8_t)w;
}

// Effective address of a memory operand of mode MODE (Aind .. PC8r). The
// plain cores make the register change of (An)+ and -(An) here, once; the
// compatible core leaves it to operand::commit (or to the caller).
template <class P, int MODE, int SIZE>
CPU_INLINE uint32_t ea_address(unsigned reg, unsigned& off) {
    if constexpr (MODE == am::Aind) {
        return cpu_state.addr_reg[reg];
    } else if constexpr (MODE == am::Aipi) {
        uint32_t a = cpu_state.addr_reg[reg];
        if constexpr (!P::compatible) cpu_state.addr_reg[reg] = a + areg_step<SIZE>(reg);
        return a;
    } else if constexpr (MODE == am::Apdi) {
        uint32_t a = cpu_state.addr_reg[reg] - areg_step<SIZE>(reg);
        if constexpr (!P::compatible) cpu_state.addr_reg[reg] = a;
        return a;
    } else if constexpr (MODE == am::Ad16) {
        uint32_t a = cpu_state.addr_reg[reg] + ext_word_sx<P>(off);
        off += 2;
        return a;
    } else if constexpr (MODE == am::Ad8r && P::compatible) {
        return brief_indexed_address<P>(cpu_state.addr_reg[reg], off);
    } else if constexpr (MODE == am::Ad8r) {
        return indexed_address<P, false>(cpu_state.addr_reg[reg], off);
    } else if constexpr (MODE == am::absw) {
        uint32_t a = ext_word_sx<P>(off);
        off += 2;
        return a;
    } else if constexpr (MODE == am::absl) {
        uint32_t a = ext_long<P>(off);
        off += 4;
        return a;
    } else if constexpr (MODE == am::PC16) {
        uint32_t a = current_pc() + off + ext_word_sx<P>(off);
        off += 2;
        return a;
    } else if constexpr (MODE == am::PC8r && P::compatible) {
        return brief_indexed_address<P>(current_pc() + off, off);
    } else if constexpr (MODE == am::PC8r) {
        return indexed_address<P, true>(0, off);
    } else {
        static_assert(MODE == am::Aind, "ea_address: not a memory mode");
        return 0;
    }
}

template <int MODE>
constexpr bool is_memory_mode = MODE >= am::Aind&& MODE <= am::PC8r;
template <int MODE>
constexpr bool is_immediate_mode = MODE >= am::Immd&& MODE <= am::immi;

// Immediate of mode Immd (operation size), imm0 (byte in a word), imm1 (word),
// imm2 (long), read at pc_host + off.
template <class P, int MODE, int SIZE>
CPU_INLINE uint32_t read_immediate(unsigned& off) {
    if constexpr (MODE == am::imm0 || (MODE == am::Immd && SIZE == sz::B)) {
        uint32_t v = ext_word<P>(off) & 0xFF;
        off += 2;
        return v;
    } else if constexpr (MODE == am::imm1 || (MODE == am::Immd && SIZE == sz::W)) {
        uint32_t v = ext_word<P>(off);
        off += 2;
        return v;
    } else {
        static_assert(MODE == am::imm2 || MODE == am::Immd, "read_immediate: not an immediate mode");
        uint32_t v = ext_long<P>(off);
        off += 4;
        return v;
    }
}

// One operand: decode() once, then read() and/or write().
// reg is the register field from the opcode (for immi: the field's value).
template <class P, int MODE, int SIZE>
struct operand {
    uint32_t addr = 0;  // memory address, or the immediate value
    unsigned reg = 0;

    CPU_INLINE void decode(unsigned r, unsigned& off) {
        if constexpr (MODE == am::Dreg || MODE == am::Areg) {
            reg = r;
        } else if constexpr (is_memory_mode<MODE>) {
            reg = r;
            addr = ea_address<P, MODE, SIZE>(r, off);
        } else if constexpr (MODE == am::immi) {
            addr = r;
        } else if constexpr (is_immediate_mode<MODE>) {
            addr = read_immediate<P, MODE, SIZE>(off);
        } else {
            static_assert(MODE == am::Dreg, "operand: no operand in this mode");
        }
    }
    // The value, zero-extended from the operation size (An: its low word
    // for word size, all of it for long).
    CPU_INLINE uint32_t read() const {
        if constexpr (MODE == am::Dreg)
            return cpu_state.data_reg[reg] & size_mask<SIZE>;
        else if constexpr (MODE == am::Areg)
            return cpu_state.addr_reg[reg] & size_mask<SIZE>;
        else if constexpr (is_memory_mode<MODE>)
            return mem_read<P, SIZE>(addr);
        else
            return addr & size_mask<SIZE>;
    }
    // Odd-address test of a memory operand (compatible core, word and long).
    CPU_INLINE bool check(uint32_t opcode, unsigned off) const {
        if constexpr (is_memory_mode<MODE>)
            return address_ok<P, SIZE>(addr, opcode, off);
        else
            return true;
    }
    // The compatible core's (An)+ and -(An) step, after the odd-address test.
    CPU_INLINE void commit() const {
        if constexpr (P::compatible && MODE == am::Aipi)
            cpu_state.addr_reg[reg] = addr + areg_step<SIZE>(reg);
        else if constexpr (P::compatible && MODE == am::Apdi)
            cpu_state.addr_reg[reg] = addr;
    }
    // Dn keeps its bits above the operation size; An takes all 32 bits
    // (callers sign-extend word sources first).
    CPU_INLINE void write(uint32_t v) const {
        if constexpr (MODE == am::Dreg)
            set_dreg<SIZE>(reg, v);
        else if constexpr (MODE == am::Areg)
            cpu_state.addr_reg[reg] = v;
        else if constexpr (is_memory_mode<MODE>)
            mem_write<P, SIZE>(addr, v);
        else
            static_assert(MODE == am::Dreg, "operand: cannot write this mode");
    }
};

// The end of an instruction with a destination d: on the plain cores the
// write, then pc_host moves; on the compatible core pc_host moves and the
// window is reloaded before the write, so a write over the next
// instruction's first extension word is not seen by it.
template <class P, class OPERAND>
CPU_INLINE void finish_and_write(const OPERAND& d, uint32_t v, unsigned off) {
    if constexpr (P::compatible) {
        finish<P>(off);
        d.write(v);
    } else {
        d.write(v);
        finish<P>(off);
    }
}

// Privilege test of the privileged handlers: in user state enters vector 8
// with pc_host at the opcode and returns false.
CPU_INLINE bool supervisor_or_trap() {
    if (cpu_state.s) return true;
    raise_exception(VECTOR_PRIVILEGE, 0);
    return false;
}

// Register field of the opcode at bit position POS (3 bits).
template <int POS>
CPU_INLINE unsigned field3(uint32_t opcode) {
    if constexpr (POS < 0)
        return 0;
    else
        return (opcode >> POS) & 7;
}
