| Register ALU and branch loop: no memory operands.
        .text
        .globl  _start
_start:
        moveq   #1,%d1
        moveq   #3,%d2
        moveq   #5,%d3
        moveq   #0,%d4
        move.l  #0x12345678,%d5
loop:
        add.l   %d1,%d0
        eor.l   %d0,%d2
        lsl.l   #1,%d3
        addq.l  #1,%d4
        sub.l   %d4,%d5
        and.w   %d5,%d6
        or.l    %d2,%d6
        ror.l   #3,%d5
        cmp.l   %d4,%d5
        bne.s   1f
        not.l   %d0
1:      swap    %d6
        ext.l   %d6
        tst.l   %d3
        beq.s   2f
        moveq   #7,%d3
2:      dbra    %d7,loop
        bra.s   loop
