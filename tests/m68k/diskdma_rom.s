| Reads a track by disk DMA as a Kickstart's trackdisk code does: selects
| df0 with its motor on, waits for /RDY, steps the head to cylinder 1,
| selects the upper side (track 3), reads 6,400 words after the sync word
| 0x4489 to 0x10000 and polls INTREQR for DSKBLK. RESULTS+4 gets the first
| sector's decoded info long, RESULTS+8 the CIA-A port A lines before and
| after the step, RESULTS 1 when done.
        .include "chipset_rom.inc"
        .set    CIAA_PRA, 0xBFE001
        .set    CIAB_PRB, 0xBFD100
        .set    CIAB_DDRB, 0xBFD300
        .set    DSKPTH, 0x020
        .set    DSKLEN, 0x024
        .set    DSKSYNC, 0x07E
        .set    ADKCON, 0x09E
        .set    BUFFER, 0x10000
main:
        move.b  #0xFF,CIAB_DDRB
        move.b  #0x77,CIAB_PRB          | drive 0, motor on, lower side, outward
1:      btst    #5,CIAA_PRA             | /RDY
        bne.s   1b
        move.b  CIAA_PRA,RESULTS+8      | /TK0 low at cylinder 0
        move.b  #0x75,CIAB_PRB          | inward
        move.b  #0x74,CIAB_PRB          | step pulse
        move.b  #0x75,CIAB_PRB
        move.b  #0x71,CIAB_PRB          | upper side
        move.b  CIAA_PRA,RESULTS+9
        move.w  #0x4489,DSKSYNC(%a5)
        move.w  #0x8400,ADKCON(%a5)     | WORDSYNC
        move.w  #0x8210,DMACON(%a5)     | DMA master and disk DMA
        move.l  #BUFFER,DSKPTH(%a5)
        move.w  #0x0002,INTREQ(%a5)
        move.w  #0x8000+6400,DSKLEN(%a5)
        move.w  #0x8000+6400,DSKLEN(%a5)
2:      move.w  INTREQR(%a5),%d0
        btst    #1,%d0                  | DSKBLK
        beq.s   2b
        move.w  #0x4000,DSKLEN(%a5)     | DMA off again
        lea     BUFFER+2,%a0            | past the second sync word
        move.l  (%a0)+,%d0
        move.l  (%a0)+,%d1
        and.l   #0x55555555,%d0
        and.l   #0x55555555,%d1
        lsl.l   #1,%d0
        or.l    %d1,%d0
        move.l  %d0,RESULTS+4
        move.l  #1,RESULTS
3:      bra.s   3b
