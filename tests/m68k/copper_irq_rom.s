| A copper list that waits for line 100 and requests the COPER interrupt
| by a MOVE to INTREQ; the level-3 handler samples VHPOSR. The copper
| restarts at every frame end, so the interrupt comes once a frame.
        .include "chipset_rom.inc"
        .set    LIST, 0x1000
        .set    WAIT_LINE, 100
main:
        lea     LIST,%a0
        move.w  #(WAIT_LINE << 8) + 0x01,(%a0)+ | WAIT line 100, hpos 0
        move.w  #0xFFFE,(%a0)+
        move.w  #INTREQ,(%a0)+                  | MOVE 0x8010 to INTREQ (SET | COPER)
        move.w  #0x8010,(%a0)+
        move.w  #0xFFFF,(%a0)+                  | WAIT for a position no frame reaches
        move.w  #0xFFFE,(%a0)+
        move.l  #level3,LEVEL3_VECTOR
        move.l  #LIST,COP1LCH(%a5)
        move.w  #0xC010,INTENA(%a5)             | INTEN | COPER
        move.w  #0x8280,DMACON(%a5)             | SET | DMAEN | COPEN: the copper starts
        move.w  #0x2000,%sr
idle:
        addq.l  #1,%d7
        bra.s   idle

level3:
        movem.l %d0-%d1/%a0,-(%sp)
        count_and_sample
        move.w  #0x0010,INTREQ(%a5)
        movem.l (%sp)+,%d0-%d1/%a0
        rte
