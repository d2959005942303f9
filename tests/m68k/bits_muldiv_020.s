| Factorials 1! to 20! in 64 bits with the long multiply, each printed in
| decimal with the long divide (a 64-bit number divided by 10 in two steps:
| the high long with DIVUL.L, then remainder:low with the 64-bit DIVU.L).
| Record n-1 at RESULTS + 32 (n-1): the factorial (high long, low long) and
| its digits, NUL-padded to 24 bytes. RESULTS + 640 gets the end mark.
        .equ    RESULTS, 0x40000
        .equ    SCRATCH_END, 0x3F000
        .text
        .globl  _start
_start:
        lea     RESULTS,%a2
        moveq   #0,%d6                  | factorial, high long
        moveq   #1,%d7                  | factorial, low long
        moveq   #1,%d5                  | n
next:
        move.l  %d7,%d1
        mulu.l  %d5,%d0:%d1             | low * n in 64 bits
        mulu.l  %d5,%d6                 | high * n (fits)
        add.l   %d0,%d6
        move.l  %d1,%d7
        movea.l %a2,%a0
        move.l  %d6,(%a0)+
        move.l  %d7,(%a0)+

        lea     SCRATCH_END,%a1
        move.l  %d6,%d2
        move.l  %d7,%d3
digit:
        divul.l #10,%d4:%d2             | high / 10, remainder in d4
        divu.l  #10,%d4:%d3             | (d4:d3) / 10: quotient d3, digit d4
        add.b   #'0',%d4
        move.b  %d4,-(%a1)
        move.l  %d2,%d4
        or.l    %d3,%d4
        bne.s   digit

        moveq   #23,%d0
copy:
        cmpa.l  #SCRATCH_END,%a1
        beq.s   pad
        move.b  (%a1)+,(%a0)+
        subq.w  #1,%d0
        bra.s   copy
pad:
        clr.b   (%a0)+
        dbf     %d0,pad

        lea     32(%a2),%a2
        addq.l  #1,%d5
        cmp.l   #21,%d5
        bne.s   next

        move.l  #0x600DC0DE,(%a2)
done:
        bra.s   done
