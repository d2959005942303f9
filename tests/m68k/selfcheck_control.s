| Self-checking program: exceptions and the supervisor side. TRAP, TRAPV,
| CHK, division by zero, ILLEGAL and the line A and line F opcodes with the
| program counters their frames hold; the privilege violations of user
| state and the way back through TRAP; MOVE USP, MOVE to and from SR and
| CCR, ANDI, ORI and EORI to SR; RTE, RTR, RTD, JSR, BSR and JMP in several
| modes; nested exceptions; the trace of every instruction.
|
| Runs in supervisor state at 0x1000 on the 68000, 68010 and 68020 models (the
| exception frames differ between them; the handlers only use the SR at +0
| and the PC at +2, which all of them share, and leave the frame to RTE).
| Ends in STOP #0x2700 with D0 = 0 and D5 = 0x5E1FC4EC when every check
| passed; otherwise D0 = the number of the first failing check and D1 = the
| value found there. An exception that no check expects ends the program
| with D0 = 0xDEAD and D1 = its stacked PC. A6 counts the checks run, D7 is
| scratch of the checks and handlers, A5 holds the supervisor stack pointer
| of the start.
|
| On the compatible 68000 core (found at the start: only it raises an
| address error for a word read at an odd address) CHK and the zero divide
| stack the instruction's own address; their handler then resumes after it.
        .include "selfcheck.inc"

| Compares SR (under \mask) with \value; supervisor state only.
        .macro  want_sr value, mask=0xFFFF
        want_masked \value, %sr, \mask
        .endm

| Compares the word recorded by the last exception (its stacked SR, under
| \mask) with \value.
        .macro  want_rec_sr value, mask
        want_masked \value, rec_sr, \mask
        .endm

        .macro  vector  number, handler
        move.l  #\handler,(\number*4).w
        .endm

| The PC stacked by the CHK or divide at \insn: the next instruction, which
| is \after, or on the compatible core \insn itself. \after is where the
| handler resumes.
        .macro  want_fault_pc insn, after
        move.l  #\after,%d7
        tst.l   compat_core
        beq.s   .Lpc\@
        move.l  #\insn,%d7
.Lpc\@:
        move.l  rec_pc,%d6
        want_same %d7,%d6
        .endm

        .macro  resume_at after
        move.l  #\after,resume_pc
        .endm

_start:
        suba.l  %a6,%a6
        move.l  %sp,%a5
        | every vector from 2 to 63 ends the program unless a check sets it
        move.l  #unexpected,%d1
        lea     8.w,%a1
        moveq   #61,%d2
1:      move.l  %d1,(%a1)+
        dbra    %d2,1b
        | which core: a word read at an odd address faults on the compatible one
        vector  3,h_probe
        clr.l   compat_core
        move.w  odd_word,%d7
after_probe:
        move.l  #unexpected,(3*4).w

| ---------------------------------------------------------------- TRAP
        vector  35,h_record
        clr.l   rec_count
        move.w  #0x2715,%sr
        trap    #3
after_trap:
        want_sr 0x2715                  | RTE brought back SR and its flags
        want    after_trap,rec_pc
        want    0x2715,rec_sr,w
        want    1,rec_count
        want_same %a5,%sp
        | nested: TRAP #4 raises TRAP #3 inside its handler
        vector  36,h_nested
        trap    #4
after_nested:
        want    2,rec_count
        want    nested_trap+2,rec_pc
        want    after_nested,outer_pc
        want_same %a5,%sp

| ---------------------------------------------------------------- TRAPV, CHK, division by zero
        vector  7,h_record
        vector  6,h_fault
        vector  5,h_fault
        clr.l   rec_count
        move.w  #0x2700,%sr
        trapv
        want    0,rec_count
        move.w  #0x2702,%sr
        trapv
after_trapv:
        want    1,rec_count
        want    after_trapv,rec_pc
        moveq   #5,%d1
        chk.w   #10,%d1
        want    1,rec_count
        moveq   #11,%d1
        resume_at after_chk
chk_plain:
        chk.w   #10,%d1
after_chk:
        want    2,rec_count
        want_fault_pc chk_plain,after_chk
        want_rec_sr 0x0000,0x0008       | N clear: above the bound
        moveq   #-1,%d1
        lea     bound(%pc),%a0
        moveq   #2,%d2
        resume_at after_chk_indexed
chk_indexed:
        chk.w   -2(%a0,%d2.w),%d1
after_chk_indexed:
        want    3,rec_count
        want_fault_pc chk_indexed,after_chk_indexed
        want_rec_sr 0x0008,0x0008       | N set: negative
        moveq   #0,%d2
        move.l  #100,%d1
        resume_at after_divu
divu_zero:
        divu.w  %d2,%d1
after_divu:
        want    4,rec_count
        want    100,%d1                 | the register is left alone
        want_fault_pc divu_zero,after_divu
        resume_at after_divs
divs_zero:
        divs.w  #0,%d1
after_divs:
        want    5,rec_count
        want_fault_pc divs_zero,after_divs
        bra.s   1f
bound:  .word   10
1:

| ---------------------------------------------------------------- ILLEGAL, line A, line F
        vector  4,h_skip
        vector  10,h_skip
        vector  11,h_skip
        move.l  #2,skip_bytes
        clr.l   rec_count
illegal_insn:
        illegal
        want    1,rec_count
        want    illegal_insn,rec_pc
line_a:
        .word   0xA123
        want    2,rec_count
        want    line_a,rec_pc
line_f:
        .word   0xF123
        want    3,rec_count
        want    line_f,rec_pc
        want_same %a5,%sp

| ---------------------------------------------------------------- user state and privilege
        lea     user_stack_top,%a0
        move.l  %a0,%usp
        move.l  %usp,%a1
        want_same %a0,%a1
        vector  8,h_skip
        vector  33,h_super
        clr.l   rec_count
        move.l  #4,skip_bytes
        move.w  #0x0000,%sr             | user state: A7 is the user stack now
        want_same %a0,%sp
priv_sr:
        move.w  #0x2700,%sr
        want    1,rec_count
        want    priv_sr,rec_pc
        want_rec_sr 0x0000,0x2700       | stacked in user state
        move.l  #2,skip_bytes
priv_usp:
        move.l  %a0,%usp
        want    2,rec_count
        want    priv_usp,rec_pc
priv_rte:
        rte
        want    3,rec_count
        want    priv_rte,rec_pc
priv_reset:
        reset
        want    4,rec_count
        want    priv_reset,rec_pc
        move.l  #4,skip_bytes
priv_stop:
        stop    #0x2700
        want    5,rec_count
        want    priv_stop,rec_pc
        move.l  #4,skip_bytes
priv_ori:
        ori.w   #0x0700,%sr
        want    6,rec_count
        want    priv_ori,rec_pc
        | user-state instructions that are not privileged
        move.w  #0x001F,%ccr
        move.w  #0x0004,%ccr
        want_same %a0,%sp               | the user stack was not touched
        trap    #1                      | back to supervisor state
        want_sr 0x2000,0xFF00
        want_same %a5,%sp
        move.l  %usp,%a1
        want_same %a0,%a1
        ori.w   #0x0700,%sr

| ---------------------------------------------------------------- SR and CCR moves
        move.w  #0x2700,%sr
        andi.w  #0xF8FF,%sr
        want_sr 0x2000
        move.w  #0x2000,%sr             | (every check leaves flags of its own compare)
        ori.w   #0x0315,%sr
        want_sr 0x2315
        move.w  #0x2315,%sr
        eori.w  #0x0411,%sr
        want_sr 0x2704
        move.w  #0x2708,%sr
        move.w  %sr,-(%sp)
        want    0x2708,(%sp),w
        move.w  (%sp)+,%ccr             | MOVE to CCR from (An)+ takes the low byte
        want_sr 0x2708
        want_same %a5,%sp
        lea     sr_words(%pc),%a0
        moveq   #4,%d2
        move.w  #0x2711,%sr
        move.w  %sr,-2(%a0,%d2.w)
        want    0x2711,2(%a0),w
        move.w  (%a0)+,%sr
        move.w  %sr,%d1
        want    0x271F,%d1,w
        bra.s   1f
sr_words:
        .word   0x271F, 0
1:

| ---------------------------------------------------------------- RTR, RTD, JSR, BSR, JMP
        pea     after_rtr
        move.w  #0xFF1B,-(%sp)          | only the low byte goes to the CCR
        move.w  #0x2700,%sr
        rtr
after_rtr:
        want_sr 0x271B
        want_same %a5,%sp
        move.l  #0x11111111,-(%sp)
        move.l  #0x22222222,-(%sp)
        bsr     pop_two                 | RTD #8 drops the two longs
        want_same %a5,%sp
        bra.s   2f
near_inc:
        addq.l  #1,%d1
        rts
        nop
near_return:
        move.l  (%sp),%d1
        rts
2:      lea     sub_inc(%pc),%a0
        moveq   #0,%d1
        jsr     (%a0)
        jsr     sub_inc(%pc)
        jsr     sub_inc
        jsr     (sub_inc).w
        moveq   #4,%d2
        jsr     -4(%a0,%d2.w)
        bsr.s   near_inc
        bsr.w   sub_inc
        want    7,%d1
        jsr     near_return(%pc)
ret1:   want    ret1,%d1
        moveq   #-2,%d2
        jsr     2(%a0,%d2.l)            | sub_inc
        jsr     near_return(%pc,%d2.w)  | near_return - 2: a NOP in front of it
ret2:   want    ret2,%d1
        lea     jump_here(%pc),%a0
        moveq   #2,%d2
        jmp     -2(%a0,%d2.w)
        move.l  #0x0BAD,%d0
        bra     fail
jump_here:
        want_same %a5,%sp

| ---------------------------------------------------------------- RTE with a changed frame
        vector  37,h_redirect
        trap    #5
        move.l  #0x0BAD,%d0             | skipped: the handler returns to redirected
        bra     fail
redirected:
        want_same %a5,%sp

| ---------------------------------------------------------------- trace
        vector  9,h_trace
        clr.l   trace_count
        move.l  #trace_log,trace_ptr
        moveq   #0,%d1
        move.w  #0xA700,%sr             | T1: every instruction from here is traced
trace1: nop
trace2: moveq   #1,%d1
trace3: addq.l  #1,%d1
trace4: nop                             | the handler clears T1 after three
        want_sr 0x2700,0xFF00
        want    3,trace_count
        want    trace2,trace_log
        want    trace3,trace_log+4
        want    trace4,trace_log+8
        want    2,%d1
        want_same %a5,%sp

| ---------------------------------------------------------------- end
        selfcheck_end 

| ---------------------------------------------------------------- handlers and routines
| Records the stacked SR and PC and returns to that PC.
h_record:
        move.w  (%sp),rec_sr
        move.l  2(%sp),rec_pc
        addq.l  #1,rec_count
        rte

| CHK and the zero divide: records as h_record; on the compatible core,
| whose frame holds the instruction itself, resumes at resume_pc.
h_fault:
        move.w  (%sp),rec_sr
        move.l  2(%sp),rec_pc
        addq.l  #1,rec_count
        tst.l   compat_core
        beq.s   1f
        move.l  resume_pc,2(%sp)
1:      rte

| The address error of the core probe: notes the compatible core, drops
| the 14-byte frame and goes on after the probe (in supervisor state).
h_probe:
        move.l  #1,compat_core
        lea     14(%sp),%sp
        bra     after_probe

| Records as h_record, then resumes skip_bytes further on.
h_skip:
        move.w  (%sp),rec_sr
        move.l  2(%sp),rec_pc
        addq.l  #1,rec_count
        move.l  skip_bytes,%d7
        add.l   %d7,2(%sp)
        rte

| Returns to the interrupted program in supervisor state.
h_super:
        ori.w   #0x2000,(%sp)
        rte

| TRAP #4: keeps its own stacked PC, then raises TRAP #3 (h_record).
h_nested:
        move.l  2(%sp),outer_pc
nested_trap:
        trap    #3
        rte

| TRAP #5: returns to redirected instead of the next instruction.
h_redirect:
        move.l  #redirected,2(%sp)
        rte

| Trace: logs the stacked PC; after the third, returns with T1 clear.
h_trace:
        movem.l %d7/%a4,-(%sp)
        move.l  trace_ptr,%a4
        move.l  8+2(%sp),(%a4)+
        move.l  %a4,trace_ptr
        addq.l  #1,trace_count
        cmpi.l  #3,trace_count
        bne.s   1f
        andi.w  #0x3FFF,8(%sp)
1:      movem.l (%sp)+,%d7/%a4
        rte

| Any other exception: D0 = 0xDEAD, D1 = the stacked PC, stop.
unexpected:
        move.l  2(%sp),%d1
        move.l  #0xDEAD,%d0
        bra     finish

sub_inc:
        addq.l  #1,%d1
        rts

pop_two:
        .word   0x4E74, 8               | RTD #8 (the 68000 assembler has no RTD)

        .even
                .byte   0
odd_word:       .byte   0, 0, 0         | at an odd address
compat_core:    .long   0
resume_pc:      .long   0
rec_sr:         .word   0
rec_pc:         .long   0
rec_count:      .long   0
skip_bytes:     .long   0
outer_pc:       .long   0
trace_count:    .long   0
trace_ptr:      .long   0
trace_log:      .space  16
user_stack:     .space  64
user_stack_top:
