| A still picture for the window tests: COLOR00 in four copper bands
| (black, red from line 0x60, green from 0xA0, blue from 0xE0) and one
| lores plane in the standard PAL window whose rows are white on their left
| 160 pixels (COLOR01) and clear on the rest.
        .include "chipset_rom.inc"
        .set    PLANE, 0x10000
        .set    LIST, 0x1000
        .set    DIWSTRT, 0x08E
        .set    DIWSTOP, 0x090
        .set    DDFSTRT, 0x092
        .set    DDFSTOP, 0x094
        .set    BPLCON0, 0x100
        .set    BPL1MOD, 0x108
        .set    BPL1PTH, 0x0E0
        .set    BPL1PTL, 0x0E2
        .set    COLOR00, 0x180
        .set    COLOR01, 0x182
main:
        lea     PLANE,%a0
        move.w  #255,%d1                | 256 rows of 40 bytes
1:      moveq   #4,%d0                  | 5 longs of ones: 160 pixels
2:      move.l  #0xFFFFFFFF,(%a0)+
        dbra    %d0,2b
        moveq   #4,%d0
3:      clr.l   (%a0)+
        dbra    %d0,3b
        dbra    %d1,1b

        lea     LIST,%a0
        move.l  #BPL1PTH*65536 + (PLANE >> 16),(%a0)+
        move.l  #BPL1PTL*65536 + (PLANE & 0xFFFF),(%a0)+
        move.l  #COLOR00*65536 + 0x000,(%a0)+
        move.l  #0x6001FFFE,(%a0)+
        move.l  #COLOR00*65536 + 0xF00,(%a0)+
        move.l  #0xA001FFFE,(%a0)+
        move.l  #COLOR00*65536 + 0x0F0,(%a0)+
        move.l  #0xE001FFFE,(%a0)+
        move.l  #COLOR00*65536 + 0x00F,(%a0)+
        move.l  #0xFFFFFFFE,(%a0)+

        move.w  #0x2C81,DIWSTRT(%a5)
        move.w  #0x2CC1,DIWSTOP(%a5)
        move.w  #0x0038,DDFSTRT(%a5)
        move.w  #0x00D0,DDFSTOP(%a5)
        move.w  #0x1200,BPLCON0(%a5)
        move.w  #0,BPL1MOD(%a5)
        move.w  #0xFFF,COLOR01(%a5)
        move.l  #LIST,COP1LCH(%a5)
        move.w  #0x8380,DMACON(%a5)     | SET | DMAEN | BPLEN | COPEN
idle:
        stop    #0x2700
        bra.s   idle
