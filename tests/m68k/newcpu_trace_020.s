| Trace on the 68020 model. First T0 (change of flow): only the instructions
| that the prediction picks are traced. Then T1: every instruction, except an
| SR write that clears the trace bits, which cancels its own trace. The trace
| handler logs the fault address and the stacked PC of its format-2 frame at
| LOG; the table `expected` holds what it should log. The program ends on the
| bench's halt instruction (0xA0F5).
        .equ    LOG, 0x3000
        .equ    HALT, 0xA0F5
        .text
        .globl  _start
_start:
        bra.w   start
        .long   expected, expected_end
start:
        lea     trace_handler(%pc),%a0
        move.l  %a0,0x24
        lea     LOG,%a5
        move.w  #0x6700,%sr     | T0, supervisor, mask 7
        nop                     | not traced
        moveq   #0,%d0
beq_at: beq.s   l1              | taken: traced
        nop
l1:     bne.s   done            | not taken: not traced
        moveq   #2,%d1
dbf_at: dbf     %d1,dbf_at      | branches twice (traced), then falls through
bsr_at: bsr.s   sub             | traced, and so is the RTS
after_bsr:
jmp_at: jmp     jmp_to(%pc)     | traced
        nop
jmp_to: move.w  #0x2700,%sr     | trace off
        move.w  #0xA700,%sr     | T1
t1_a:   moveq   #5,%d2          | traced
t1_b:   move.w  #0x2700,%sr     | clears T1 itself: its trace is cancelled
        nop
done:   .word   HALT

sub:    rts

trace_handler:
        move.l  8(%sp),(%a5)+
        move.l  2(%sp),(%a5)+
        rte

expected:
        .long   beq_at, l1
        .long   dbf_at, dbf_at
        .long   dbf_at, dbf_at
        .long   bsr_at, sub
        .long   sub, after_bsr
        .long   jmp_at, jmp_to
        .long   t1_a, t1_b
expected_end:
