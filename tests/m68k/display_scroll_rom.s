| A full-screen picture of four lores planes that changes every frame: the
| planes hold a pseudo-random pattern twice as tall as the window, and the
| vertical-blank handler moves the copper's plane pointers down one row per
| frame, so that every line shows different plane bytes in every frame.
| VERTB interrupts are counted at COUNT.
        .include "chipset_rom.inc"
        .set    PLANES, 0x20000         | plane i at PLANES + i * PLANE_BYTES
        .set    PLANE_BYTES, 40 * 512
        .set    LIST, 0x1000
        .set    OFFSET, RESULTS + 0x08  | long: the current row offset in bytes
        .set    DIWSTRT, 0x08E
        .set    DIWSTOP, 0x090
        .set    DDFSTRT, 0x092
        .set    DDFSTOP, 0x094
        .set    BPLCON0, 0x100
        .set    BPL1MOD, 0x108
        .set    BPL2MOD, 0x10A
        .set    BPL1PTH, 0x0E0
        .set    COLOR00, 0x180
main:
        lea     PLANES,%a0
        move.l  #(4 * PLANE_BYTES / 4) - 1,%d1
        move.l  #0x12345678,%d0
1:      move.l  %d0,(%a0)+
        move.l  %d0,%d2                 | xorshift: x ^= x << 13, >> 17, << 5
        lsl.l   #8,%d2
        lsl.l   #5,%d2
        eor.l   %d2,%d0
        move.l  %d0,%d2
        swap    %d2
        lsr.w   #1,%d2
        and.l   #0x7FFF,%d2
        eor.l   %d2,%d0
        move.l  %d0,%d2
        lsl.l   #5,%d2
        eor.l   %d2,%d0
        subq.l  #1,%d1
        bpl.s   1b

        lea     COLOR00(%a5),%a0        | sixteen colours
        moveq   #15,%d0
        move.w  #0x000,%d1
2:      move.w  %d1,(%a0)+
        add.w   #0x0913,%d1
        and.w   #0x0FFF,%d1
        dbra    %d0,2b

        clr.l   OFFSET
        bsr     build_list
        move.w  #0x2C81,DIWSTRT(%a5)
        move.w  #0x2CC1,DIWSTOP(%a5)
        move.w  #0x0038,DDFSTRT(%a5)
        move.w  #0x00D0,DDFSTOP(%a5)
        move.w  #0x4200,BPLCON0(%a5)
        move.w  #0,BPL1MOD(%a5)
        move.w  #0,BPL2MOD(%a5)
        move.l  #LIST,COP1LCH(%a5)
        move.w  #0x8380,DMACON(%a5)     | SET | DMAEN | BPLEN | COPEN
        move.l  #level3,LEVEL3_VECTOR
        move.w  #0xC020,INTENA(%a5)     | INTEN | VERTB
        move.w  #0x2000,%sr
idle:
        stop    #0x2000
        bra.s   idle

| The copper list: the four plane pointers at PLANES + i * PLANE_BYTES +
| OFFSET, then the end.
build_list:
        lea     LIST,%a0
        move.l  #PLANES,%d0
        add.l   OFFSET,%d0
        move.w  #BPL1PTH,%d1
        moveq   #3,%d2
1:      move.w  %d1,(%a0)+
        swap    %d0
        move.w  %d0,(%a0)+
        addq.w  #2,%d1
        move.w  %d1,(%a0)+
        swap    %d0
        move.w  %d0,(%a0)+
        addq.w  #2,%d1
        add.l   #PLANE_BYTES,%d0
        dbra    %d2,1b
        move.l  #0xFFFFFFFE,(%a0)+
        rts

level3:
        movem.l %d0-%d2/%a0,-(%sp)
        move.w  INTREQR(%a5),%d0
        btst    #5,%d0
        beq.s   3f
        addq.l  #1,COUNT
        move.l  OFFSET,%d0
        add.l   #40,%d0
        cmp.l   #40 * 256,%d0
        bcs.s   4f
        moveq   #0,%d0
4:      move.l  %d0,OFFSET
        bsr     build_list
        move.w  #0x0020,INTREQ(%a5)
3:      movem.l (%sp)+,%d0-%d2/%a0
        rte
