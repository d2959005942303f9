// Disassembler and register dump for the debugger. Driven by the decoded
// instruction table, so it knows exactly the instructions the definitions
// know. All emulated memory is read through the banks.
#include "core/disasm.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/dispatch.h"
#include "core/insn_table.h"
#include "core/memory.h"
#include "core/newcpu.h"
#include "core/options.h"

// Distance in bytes from current_pc() to the read cursor. The readers below advance it as they
// consume extension words, so a caller of format_operand has to point it at the operand's first
// extension word beforehand; disassemble does this itself.
int32_t disasm_offset;

// Indexed by the 4-bit condition field of a decoded record. "T " and "F " carry a space so that
// every name is two characters wide and replaces "cc" without shifting the column.
const char* const condition_names[16] = {"T ", "F ", "HI", "LS", "CC", "CS", "NE", "EQ",
                                         "VC", "VS", "PL", "MI", "GE", "LT", "GT", "LE"};

namespace {

// Callers of format_operand hand in a buffer of at least this many bytes.
constexpr size_t OPERAND_TEXT_SIZE = 256;

// The ILLEGAL opcode; its record stands in for opcodes without a handler.
constexpr uint32_t ILLEGAL_OPCODE = 0x4AFC;

// The sum wraps modulo 2^32, so a negative offset reaches addresses below the program counter.
uint32_t position() { return current_pc() + (uint32_t)disasm_offset; }

// The mask bounds the result to 0xFFFF, which lets disassemble index the 65536-entry opcode tables
// with it.
uint32_t next_word() {
    uint32_t w = get_word(position()) & 0xFFFF;
    disasm_offset += 2;
    return w;
}

uint32_t next_long() {
    uint32_t l = get_long(position());
    disasm_offset += 4;
    return l;
}

// The result stays unsigned so that adding it wraps instead of overflowing: 0xFFFE becomes
// 0xFFFFFFFE, and adding that subtracts 2.
uint32_t sign_extend_word(uint32_t w) { return (uint32_t)(int32_t)(int16_t)(uint16_t)w; }
// Bits above 7 are dropped first, so a whole extension word can be passed to get at its low byte.
uint32_t sign_extend_byte(uint32_t b) { return (uint32_t)(int32_t)(int8_t)(uint8_t)b; }

// Appends to text (bounded by OPERAND_TEXT_SIZE) or, without one, prints.
__attribute__((format(printf, 2, 3))) void emit(char* text, const char* format, ...) {
    va_list args;
    va_start(args, format);
    if (text) {
        // The buffer must already hold a terminated string, if only an empty one. The limit keeps
        // used at 255 or less, so vsnprintf has at least one byte for the terminator and cuts
        // longer text short.
        size_t used = strnlen(text, OPERAND_TEXT_SIZE - 1);
        std::vsnprintf(text + used, OPERAND_TEXT_SIZE - used, format, args);
    } else {
        std::vprintf(format, args);
    }
    va_end(args);
}

// The indexed modes (d8,An,Xn), (d8,PC,Xn) and the full extension format.
void format_indexed(int reg, int mode, char* text) {
    // Taken before next_word moves the cursor, because PC-relative modes count from the extension
    // word itself and not from the opcode or the following word.
    uint32_t extension_address = position();
    uint32_t base = mode == am::Ad8r ? cpu_state.addr_reg[reg & 7] : extension_address;
    uint32_t e = next_word();
    int index_number = (int)(e >> 12) & 7;
    char index_kind = (e & 0x8000) ? 'A' : 'D';
    char index_size = (e & 0x800) ? 'L' : 'W';
    // Four bits select the register here: the top one chooses the address half, the other three
    // give the number printed as index_number.
    uint32_t index = cpu_state.regs[(e >> 12) & 15];
    // A word index is widened before it is scaled. With 0xFFFF in the low half and scale 4 the
    // index becomes -4; scaling first would leave 0x3FFFC.
    if (!(e & 0x800)) index = sign_extend_word(index);
    int scale = 1 << ((e >> 9) & 3);
    index *= (uint32_t)scale;

    // Bit 8 clear means the brief format: one extension word with an 8-bit displacement in its low
    // byte, and no memory indirection.
    if (!(e & 0x100)) {
        uint32_t displacement = sign_extend_byte(e);
        uint32_t address = base + displacement + index;
        if (mode == am::Ad8r)
            emit(text, "(A%d, %c%d.%c*%d, $%02x) == $%08lx", reg, index_kind, index_number, index_size, scale,
                 (unsigned)displacement, (unsigned long)address);
        else
            emit(text, "(PC, %c%d.%c*%d, $%02x) == $%08lx", index_kind, index_number, index_size, scale,
                 (unsigned)displacement, (unsigned long)address);
        return;
    }

    char base_text[16];
    if (mode == am::Ad8r)
        std::snprintf(base_text, sizeof base_text, "A%d, ", reg);
    else
        std::snprintf(base_text, sizeof base_text, "PC, ");
    // Base suppressed: its value and its text go together, so the listing doesn't name a register
    // that takes no part in the address.
    if (e & 0x80) {
        base = 0;
        base_text[0] = 0;
    }
    // A suppressed index counts as zero, which lets the additions below run without testing this
    // bit again.
    if (e & 0x40) index = 0;
    uint32_t base_displacement = 0;
    // The base displacement follows the extension word directly and must be consumed before the
    // outer one, or both values and the start of the next instruction would be wrong. Code 2 takes
    // one word, code 3 two, the others none.
    switch ((e >> 4) & 3) {
        case 2:
            base_displacement = sign_extend_word(next_word());
            break;
        case 3:
            base_displacement = next_long();
            break;
        default:
            break;
    }
    uint32_t outer_displacement = 0;
    // The low two bits give the size of the outer displacement in the same coding, and a nonzero
    // value also asks for the memory indirection below.
    switch (e & 3) {
        case 2:
            outer_displacement = sign_extend_word(next_word());
            break;
        case 3:
            outer_displacement = next_long();
            break;
        default:
            break;
    }
    uint32_t address = base + base_displacement;
    // Bit 2 decides whether the index is added before or after the pointer is fetched. With base
    // $1000, displacement $10 and index 8, a clear bit reads the pointer at $1018; a set bit reads
    // it at $1010 and adds 8 to the value found there.
    if (!(e & 4)) address += index;
    // A pointer in a bank whose reads have effects is not read for the
    // listing: the operand is shown without its address.
    const bool pointer_unread = (e & 3) && read_has_effects(address);
    // Without indirection the address is kept as it is, and the index then gives the same sum on
    // either side of this line.
    if (e & 3) address = pointer_unread ? 0 : get_long(address);
    if (e & 4) address += index;
    address += outer_displacement;
    emit(text, "(%s%c%d.%c*%d+%ld)+%ld", base_text, index_kind, index_number, index_size, scale,
         (long)(int32_t)base_displacement, (long)(int32_t)outer_displacement);
    if (!pointer_unread) emit(text, " == $%08lx", (unsigned long)address);
}

}  // namespace

// Prints or appends one operand and consumes its extension words. The imm0, imm1, imm2 and immi
// modes return their sign-extended value, which disassemble adds to the operand's address to get a
// branch target; the other modes return 0.
int32_t format_operand(int reg, int mode, int size, char* text) {
    switch (mode) {
        case am::Dreg:
            emit(text, "D%d", reg);
            break;
        case am::Areg:
            emit(text, "A%d", reg);
            break;
        case am::Aind:
            emit(text, "(A%d)", reg);
            break;
        case am::Aipi:
            emit(text, "(A%d)+", reg);
            break;
        case am::Apdi:
            emit(text, "-(A%d)", reg);
            break;
        case am::Ad16: {
            uint32_t d = next_word();
            emit(text, "(A%d,$%04x) == $%08lx", reg, (unsigned)d,
                 (unsigned long)(cpu_state.addr_reg[reg & 7] + sign_extend_word(d)));
            break;
        }
        case am::Ad8r:
        case am::PC8r:
            format_indexed(reg, mode, text);
            break;
        case am::absw:
            emit(text, "$%08lx", (unsigned long)sign_extend_word(next_word()));
            break;
        case am::absl:
            emit(text, "$%08lx", (unsigned long)next_long());
            break;
        case am::PC16: {
            // The displacement counts from its own word, so the address is saved before the read.
            // A word at $1002 holding $0010 shows $1012.
            uint32_t word_address = position();
            uint32_t d = next_word();
            emit(text, "(PC,$%04x) == $%08lx", (unsigned)d,
                 (unsigned long)(word_address + sign_extend_word(d)));
            break;
        }
        case am::Immd:
            // A byte immediate still occupies a whole extension word, with the value in the low
            // half. Reading just one byte would leave the cursor odd.
            if (size == sz::B)
                emit(text, "#$%02x", (unsigned)(next_word() & 0xFF));
            else if (size == sz::W)
                emit(text, "#$%04x", (unsigned)next_word());
            else
                emit(text, "#$%08lx", (unsigned long)next_long());
            break;
        case am::imm0: {
            uint32_t b = next_word() & 0xFF;
            emit(text, "#$%02x", (unsigned)b);
            return (int32_t)sign_extend_byte(b);
        }
        case am::imm1: {
            uint32_t w = next_word();
            emit(text, "#$%04x", (unsigned)w);
            return (int32_t)sign_extend_word(w);
        }
        case am::imm2: {
            uint32_t l = next_long();
            emit(text, "#$%08lx", (unsigned long)l);
            return (int32_t)l;
        }
        case am::immi: {
            // The value lies in the opcode and was stored as the record's register number, so no
            // extension word is consumed. A stored $FE gives -2.
            uint32_t v = sign_extend_byte((uint32_t)reg);
            emit(text, "#$%08lx", (unsigned long)v);
            return (int32_t)v;
        }
        default:
            break;
    }
    return 0;
}

// Lists count instructions from address on standard output. If next is not null it receives the
// address after the last one, or address itself when count is zero.
void disassemble(uint32_t address, uint32_t* next, int count) {
    static const char* const size_texts[4] = {".B ", ".W ", ".L ", "   "};
    disasm_offset = (int32_t)(address - current_pc());
    for (int line = 0; line < count; line++) {
        uint32_t line_address = position();
        std::printf("%08lx: ", (unsigned long)line_address);
        // The raw dump shows five words whatever the instruction's length, and reads them by
        // address so that the cursor stays at the opcode.
        for (uint32_t i = 0; i < 5; i++)
            std::printf("%04x ", (unsigned)(get_word(line_address + 2 * i) & 0xFFFF));

        uint32_t opcode = next_word();
        const decoded_insn* r = &decoded_insn_table[opcode];
        // An opcode that the current model doesn't run has illegal_opcode in the dispatch table
        // and is listed as ILLEGAL, even when the decoded table knows it. The listing therefore
        // depends on build_handler_table having run.
        if (opcode_handler_table[opcode] == illegal_opcode) r = &decoded_insn_table[ILLEGAL_OPCODE];

        // The mnemonic, with "cc" standing for the condition.
        const char* name = mnemonic_name(r->mnemonic);
        const char* cc_at = std::strstr(name, "cc");
        if (cc_at) {
            // The text around "cc" is kept: "DBcc" with condition 6 prints as "DBNE".
            std::printf("%.*s%s%s", (int)(cc_at - name), name, condition_names[r->cc], cc_at + 2);
        } else {
            std::printf("%s", name);
        }
        std::printf("%s", size_texts[r->size]);

        // The last operand's extension address plus its immediate value: the
        // branch target of Bcc, BSR and DBcc. Without operands (TRAPcc) it
        // is the address after the opcode.
        uint32_t target = position();
        if (r->suse) {
            target = position();
            target += (uint32_t)format_operand(r->sreg, r->smode, r->size, nullptr);
        }
        if (r->suse && r->duse) std::printf(",");
        if (r->duse) {
            target = position();
            // A DBcc at $1000 has its displacement word at $1002; a displacement of $FFFE gives
            // $1002 - 2 = $1000, a branch to itself.
            target += (uint32_t)format_operand(r->dreg, r->dmode, r->size, nullptr);
        }

        // The condition is evaluated with the flags as they are now, so TRUE or FALSE is a
        // forecast just for an instruction about to run. BSR has no "cc" in its name and gets its
        // target from the opcode test instead.
        if (cc_at)
            std::printf(" == %08lx (%s)", (unsigned long)target, cpu_condition(r->cc) ? "TRUE" : "FALSE");
        else if ((opcode & 0xFF00) == 0x6100)
            std::printf(" == %08lx", (unsigned long)target);
        std::printf("\n");
        // The emulator-call gate: its function number is part of it.
        if (const uint32_t length = replacement_call_length(line_address, opcode))
            disasm_offset = (int32_t)(line_address + length - current_pc());
    }
    if (next) *next = position();
}

// Prints the registers, the flags and the instruction at the program counter. It also writes to
// cpu_state: the stored copy of the active stack pointer is refreshed from A7. The final listing
// moves disasm_offset as well.
void print_cpu_registers(uint32_t* next) {
    for (int i = 0; i < 8; i++) {
        std::printf("D%d: %08lx ", i, (unsigned long)cpu_state.data_reg[i]);
        if (i == 3 || i == 7) std::printf("\n");
    }
    for (int i = 0; i < 8; i++) {
        std::printf("A%d: %08lx ", i, (unsigned long)cpu_state.addr_reg[i]);
        if (i == 3 || i == 7) std::printf("\n");
    }
    // Show the live value of the active stack.
    if (!cpu_state.s)
        cpu_state.usp = cpu_state.addr_reg[7];
    else if (cpu_state.m)
        cpu_state.msp = cpu_state.addr_reg[7];
    else
        cpu_state.isp = cpu_state.addr_reg[7];
    std::printf("USP=%08lx ISP=%08lx MSP=%08lx VBR=%08lx\n", (unsigned long)cpu_state.usp,
                (unsigned long)cpu_state.isp, (unsigned long)cpu_state.msp, (unsigned long)cpu_state.vbr);
    std::printf("T=%d%d S=%d M=%d X=%d N=%d Z=%d V=%d C=%d IMASK=%d\n", cpu_state.t1, cpu_state.t0,
                cpu_state.s, cpu_state.m, cpu_flags.x, cpu_flags.n, cpu_flags.z, cpu_flags.v, cpu_flags.c,
                cpu_state.imask);
    for (int i = 0; i < 8; i++) {
        std::printf("FP%d: %g ", i, cpu_state.fp_reg[i]);
        if (i == 3 || i == 7) std::printf("\n");
    }
    // Bits 27 to 24 of the status register are the floating-point condition codes, printed from
    // the highest down.
    uint32_t fpsr = cpu_state.fpsr;
    std::printf("N=%d Z=%d I=%d NAN=%d\n", (int)(fpsr >> 27) & 1, (int)(fpsr >> 26) & 1,
                (int)(fpsr >> 25) & 1, (int)(fpsr >> 24) & 1);
    if (current_options.compatible_core)
        std::printf("prefetch %08lx\n", (unsigned long)read_be32(cpu_state.prefetch));
    // With a null next the instruction is still listed, but the "next PC" line is left out.
    disassemble(current_pc(), next, 1);
    if (next) std::printf("next PC: %08lx\n", (unsigned long)*next);
}
