| The blitter as Amiga code drives it: a clear, a cookie cut with a shift of
| 4 (started with BLTPRI, so DMACONR is read only after the blit), and two
| lines, each waited for through the BLIT interrupt. The test reads the
| screen and the results.
        .include "chipset_rom.inc"
        .set    BLTCON0, 0x040
        .set    BLTCON1, 0x042
        .set    BLTAFWM, 0x044
        .set    BLTALWM, 0x046
        .set    BLTCPT, 0x048
        .set    BLTBPT, 0x04C
        .set    BLTAPT, 0x050
        .set    BLTDPT, 0x054
        .set    BLTSIZE, 0x058
        .set    BLTCMOD, 0x060
        .set    BLTBMOD, 0x062
        .set    BLTAMOD, 0x064
        .set    BLTDMOD, 0x066
        .set    BLTBDAT, 0x072
        .set    BLTADAT, 0x074
        .set    DMACONR, 0x002
        .set    SCREEN, 0x10000         | 40 bytes a row
        .set    SHAPE, 0x18000          | 4 rows of 0xAAAA, 0x0000
        .set    MASK, 0x18100           | 4 rows of 0x0F0F, 0x0000
        .set    BUSY, RESULTS + 4       | DMACONR busy bit after the BLTPRI blit

        .macro  wait_blits n
1:      cmp.l   #\n,COUNT
        bne.s   1b
        .endm

main:
        move.l  #level3,LEVEL3_VECTOR
        lea     SCREEN,%a0              | the screen full of ones
        move.w  #0x7FF,%d0
1:      move.w  #0xFFFF,(%a0)+
        dbra    %d0,1b
        lea     SHAPE,%a0
        lea     MASK,%a1
        moveq   #3,%d0
2:      move.l  #0xAAAA0000,(%a0)+
        move.l  #0x0F0F0000,(%a1)+
        dbra    %d0,2b
        move.w  #0xC040,INTENA(%a5)     | INTEN | BLIT
        move.w  #0x8240,DMACON(%a5)     | SET | DMAEN | BLTEN
        move.w  #0x2000,%sr

        | Clear 0x1000 bytes: D only, minterm 0, 32 rows of 64 words.
        move.l  #0x01000000,BLTCON0(%a5)
        move.l  #-1,BLTAFWM(%a5)
        move.l  #SCREEN,BLTDPT(%a5)
        move.w  #0,BLTDMOD(%a5)
        move.w  #(32 << 6),BLTSIZE(%a5)
        wait_blits 1

        | Cookie cut: A the mask, B the shape, C and D the screen at word 1,
        | both shifted by 4; two words by four rows.
        move.w  #0x4FCA,BLTCON0(%a5)
        move.w  #0x4000,BLTCON1(%a5)
        move.l  #MASK,BLTAPT(%a5)
        move.l  #SHAPE,BLTBPT(%a5)
        move.l  #SCREEN + 2,BLTCPT(%a5)
        move.l  #SCREEN + 2,BLTDPT(%a5)
        move.w  #0,BLTAMOD(%a5)
        move.w  #0,BLTBMOD(%a5)
        move.w  #36,BLTCMOD(%a5)
        move.w  #36,BLTDMOD(%a5)
        move.w  #0x8400,DMACON(%a5)     | SET | BLTPRI: no instruction until it ends
        move.w  #(4 << 6) + 2,BLTSIZE(%a5)
        move.w  DMACONR(%a5),%d0
        and.l   #0x4000,%d0
        move.l  %d0,BUSY
        move.w  #0x0400,DMACON(%a5)
        wait_blits 2

        | Lines: A 0x8000, B 0xFFFF, minterm 0xCA, rows of 40 bytes.
        move.w  #0x8000,BLTADAT(%a5)
        move.w  #0xFFFF,BLTBDAT(%a5)
        move.w  #40,BLTCMOD(%a5)
        move.w  #40,BLTDMOD(%a5)

        | (0,10) to (15,10): always right, error -30, SIGN.
        move.w  #0x0BCA,BLTCON0(%a5)
        move.w  #0x0051,BLTCON1(%a5)
        move.l  #-30,BLTAPT(%a5)
        move.w  #-60,BLTAMOD(%a5)
        move.w  #0,BLTBMOD(%a5)
        move.l  #SCREEN + 10 * 40,BLTCPT(%a5)
        move.l  #SCREEN + 10 * 40,BLTDPT(%a5)
        move.w  #(16 << 6) + 2,BLTSIZE(%a5)
        wait_blits 3

        | (32,12) to (35,15): right and down at every pixel, error 6.
        move.w  #0x0BCA,BLTCON0(%a5)
        move.w  #0x0011,BLTCON1(%a5)
        move.l  #6,BLTAPT(%a5)
        move.w  #0,BLTAMOD(%a5)
        move.w  #12,BLTBMOD(%a5)
        move.l  #SCREEN + 12 * 40 + 4,BLTCPT(%a5)
        move.l  #SCREEN + 12 * 40 + 4,BLTDPT(%a5)
        move.w  #(4 << 6) + 2,BLTSIZE(%a5)
        wait_blits 4
idle:
        addq.l  #1,%d7
        bra.s   idle

level3:
        move.l  %d0,-(%sp)
        move.w  INTREQR(%a5),%d0
        and.w   #0x0040,%d0
        beq.s   1f
        addq.l  #1,COUNT
        move.w  #0x0040,INTREQ(%a5)
1:      move.l  (%sp)+,%d0
        rte
