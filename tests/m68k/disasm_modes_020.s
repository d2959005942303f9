| Disassembler listing check: one instruction of each operand form and
| instruction group, read back line by line by tests/core/disasm_test.cpp.
| The test fixes the registers and memory that the effective addresses use;
| the instruction lengths follow from the layout below, so every line must
| start where the previous one ended.
        .text
        .globl  _start
_start:
        move.w  %d1,%d0
        move.l  %a1,%d0
        move.b  (%a0),%d0
        move.w  (%a0)+,-(%a1)
        move.l  (-8,%a0),%d0
        move.w  (4,%a0,%d1.w),%d0
        move.w  (-128,%a0,%d2.l*4),%d0
        move.l  (0,%a1,%a0.w*8),(%a0)
        | Full extension format (encoded by hand so the layout is fixed):
        .word   0x3030, 0x1d20, 0xfffc          | (-4,A0,D1.L*4): base displacement word
        .word   0x3030, 0x1d30, 0x0001, 0x0000  | (65536,A0,D1.L*4): base displacement long
        .word   0x3030, 0x1d22, 0x0004, 0x0008  | ([4,A0,D1.L*4],8): preindexed, outer word
        .word   0x3030, 0x1d27, 0x0010, 0xffff, 0xffff | ([16,A0],D1.L*4,-1): postindexed, outer long
        .word   0x3030, 0x1dd1                  | ([ZA0,ZD1.L*4]): base and index suppressed
        .word   0x3030, 0x3160, 0x0002          | (2,A0,ZD3.W): index suppressed
        .word   0x303b, 0xb320, 0x0100          | (256,PC,A3.W*2)
        move.w  (0x1234).w,%d0
        move.w  (0xffff8000).w,%d0
        move.w  (0x123456).l,%d0
        move.w  (0x10,%pc),%d0
        move.w  (-2,%pc,%d1.l*2),%d0
        move.b  #0x12,%d0
        move.w  #0x1234,%d0
        move.l  #0x12345678,%d0
        moveq   #-1,%d0
        moveq   #127,%d7
        addq.w  #8,%a0
        subq.l  #1,%d3
        lsl.b   #8,%d1
        asr.w   %d2,%d3
        roxl.w  (%a0)
        trap    #15
        bkpt    #3
        ori.b   #0x01,%d0
        ori     #0x0700,%sr
        andi.b  #0xfe,%ccr
        stop    #0x2700
        link.w  %a6,#-16
        link.l  %a6,#-0x100000
        rtd     #8
        movem.l %d0-%d7/%a0-%a6,-(%a7)
        movem.w (%a7)+,%d0/%a1
        btst    #3,%d0
        btst    %d1,(%a0)
        bset    #7,(%a1)+
        bftst   (%a0){#4:#8}
        mulu.l  %d0,%d1
        divs.l  #3,%d2:%d3
        movec   %vbr,%d0
        movec   %d1,%cacr
        move.w  %sr,%d0
        move.w  %ccr,%d1
        move.w  #0x2700,%sr
        move.l  %usp,%a0
        move.l  %a1,%usp
        exg     %d0,%d1
        exg     %a0,%a1
        exg     %d2,%a3
        cmpm.b  (%a0)+,(%a1)+
        addx.l  -(%a0),-(%a1)
        abcd    %d1,%d2
        cas.w   %d0,%d1,(%a0)
        cas2.l  %d0:%d1,%d2:%d3,(%a0):(%a1)
        chk2.l  (%a0),%d4
        moves.w %d0,(%a0)
        chk.w   (%a0),%d1
        lea     (8,%a0),%a1
        pea     (%a1)
        jsr     (%a0)
        jmp     (0x40,%pc)
        swap    %d3
        ext.w   %d1
        ext.l   %d1
        extb.l  %d1
        tas     (%a0)
        clr.l   -(%a7)
        tst.l   %a0
        neg.b   %d0
        scs     %d0
        sne     (%a0)
        add.l   %d0,(%a0)
        adda.w  %d1,%a2
        sub.b   (%a0),%d1
        cmpa.l  #0x1000,%a0
        cmpi.w  #5,(%a0)
        eor.l   %d1,%d2
        muls.w  %d0,%d1
        divu.w  #10,%d2
        nop
        rts
        rte
        rtr
        trapv
        reset
        illegal
        beq.s   1f
        bne.s   1f
        nop
1:      bra.w   1b
        bsr.w   1b
        bsr.s   1b
        bsr.l   1b
        bhi.l   1b
        dbra    %d0,1b
        dbeq    %d1,1b
        trapeq
        trapne.w #5
        trapcs.l #6
