// The shape every opcode handler of the project has.
//
// A handler is insn<FAMILY, POLICY, SIZE, SMODE, DMODE, SPOS, DPOS, CC>::run.
// FAMILY is a mnemonic id of the decoded table (or one of the variant ids
// below); SIZE, SMODE, DMODE, SPOS, DPOS and CC are the decoded record of the
// class's base opcode (operand modes of the source and destination slot, bit
// positions of their register fields, -1 when none); POLICY says how the
// processor model decodes indexed operands. Everything but register numbers,
// quick values, counts and short displacements is a compile-time constant.
//
// A family's semantics are a partial specialisation of insn for its FAMILY
// that sets built = true. Classes whose family is not built yet fall back to
// the primary template, which behaves as illegal_opcode. The handler
// generator (tools/gen_handlers.cpp) instantiates handler<...> for every
// class of every list.
#pragma once

#include <cstdint>

#include "core/insn_table.h"
#include "core/newcpu.h"

#if defined(__GNUC__)
#define CPU_INLINE inline __attribute__((always_inline))
#else
#define CPU_INLINE inline
#endif

// Policies. A policy carries every difference between the processor models
// that a family template sees: the extension format of indexed operands, and
// for the compatible core the prefetch window, the odd-address test and the
// step order (cpu/access.h reads these traits at compile time).

// The 68020: scaled index and the full extension format.
struct cpu020 {
    static constexpr bool full_extension = true;
    static constexpr bool compatible = false;
};
// The 68000 and 68010 variants: brief extension word only (bits 10-8 ignored).
struct cpu000 {
    static constexpr bool full_extension = false;
    static constexpr bool compatible = false;
};
// The compatible 68000 core: prefetch window, address errors, step order.
struct cpu000_compat {
    static constexpr bool full_extension = false;
    static constexpr bool compatible = true;
};

// Family ids beyond the mnemonic ids: the variants that only the 68000 and
// 68010 lists use in place of a 68020 handler.
enum variant_family : int {
    FAM_BCC_FF = 200,       // Bcc/BRA with displacement byte 0xFF: address error
    FAM_MVSR2_68000 = 201,  // MOVE from SR without the privilege test
    FAM_RTE_68000 = 202,    // RTE popping the 6-byte 68000 frame
};

template <int FAMILY, class P, int SIZE, int SMODE, int DMODE, int SPOS, int DPOS, int CC>
struct insn {
    static constexpr bool built = false;
    static void run(uint32_t opcode) { illegal_opcode(opcode); }
};

template <int FAMILY, class P, int SIZE, int SMODE, int DMODE, int SPOS, int DPOS, int CC>
struct handler {
    using impl = insn<FAMILY, P, SIZE, SMODE, DMODE, SPOS, DPOS, CC>;
    static constexpr bool built = impl::built;
    static void run(uint32_t opcode) {
        if constexpr (built)
            impl::run(opcode);
        else
            illegal_opcode(opcode);
    }
};

// Shorthand for the template head of a family's specialisation.
#define INSN_FAMILY(FAMILY)                                                        \
    template <class P, int SIZE, int SMODE, int DMODE, int SPOS, int DPOS, int CC> \
    struct insn<FAMILY, P, SIZE, SMODE, DMODE, SPOS, DPOS, CC>
