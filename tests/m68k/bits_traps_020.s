| Trap-like exceptions of CHK2 and the divides, taken and returned from with
| RTE. Handlers for vectors 5 and 6 (vector base 0) append to the log at
| LOG: the vector, the frame's format word, the stacked PC minus the frame's
| instruction address (the instruction's length), the opcode found at that
| address, and the stacked SR. The main program appends the CCR after every
| CHK2 (whether or not it trapped) and the register results after the
| divides. LOG + the log length gets the end mark.
        .equ    LOG, 0x40000
        .text
        .globl  _start
_start:
        lea     on_trap(%pc),%a0
        move.l  %a0,0x14                | vector 5, division by zero
        move.l  %a0,0x18                | vector 6, CHK and CHK2
        lea     LOG,%a6

| CHK2.W (A2),D0 for the values -3 .. 12 against the bounds 0 .. 9.
        lea     bounds_w(%pc),%a2
        moveq   #-3,%d0
1:      move.w  #0,%ccr
        chk2.w  (%a2),%d0
        move.w  %ccr,(%a6)+
        addq.l  #1,%d0
        moveq   #13,%d1
        cmp.l   %d1,%d0
        bne.s   1b

| CMP2.B (bd,A2,D3.W*2),A1 (the assembler picks the full format with a
| long base displacement): an address register is compared whole; never
| traps.
        moveq   #1,%d3
        move.l  #0x85,%a1
        move.w  #0,%ccr
        cmp2.b  bounds_b-bounds_w-2(%a2,%d3.w*2),%a1
        move.w  %ccr,(%a6)+
| CHK2.B with the same operand: traps.
        move.w  #0,%ccr
        chk2.b  bounds_b-bounds_w-2(%a2,%d3.w*2),%a1
        move.w  %ccr,(%a6)+
| CHK2.L (d16,PC),D5 out of bounds.
        move.l  #-1,%d5
        move.w  #0x1f,%ccr
        chk2.l  bounds_l(%pc),%d5
        move.w  %ccr,(%a6)+

| Divisions by zero: Dn keeps its value, (An)+ keeps its step.
        lea     zero_words(%pc),%a3
        move.l  #100,%d2
        moveq   #0,%d3
        divu.w  %d3,%d2
        divs.w  (%a3)+,%d2
        divu.l  #0,%d2
        divs.l  (%a3)+,%d4:%d2
        move.l  %d2,(%a6)+
        move.l  %a3,%d1
        lea     zero_words(%pc),%a0
        sub.l   %a0,%d1
        move.l  %d1,(%a6)+              | 6: the two steps

        move.l  #0x600DC0DE,(%a6)
done:
        bra.s   done

on_trap:
        move.w  6(%sp),%d6
        and.w   #0x0FFF,%d6
        lsr.w   #2,%d6
        move.w  %d6,(%a6)+              | vector
        move.w  6(%sp),(%a6)+           | format word
        move.l  2(%sp),%d6
        movea.l 8(%sp),%a0
        sub.l   %a0,%d6
        move.w  %d6,(%a6)+              | length
        move.w  (%a0),(%a6)+            | opcode
        move.w  (%sp),(%a6)+            | SR
        rte

bounds_w:
        .word   0, 9
bounds_b:
        .byte   0x80, 0x7F
        .even
bounds_l:
        .long   0, 0x7FFFFFFF
zero_words:
        .word   0
        .long   0
