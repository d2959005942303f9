| A program that never waits for the blitter: it starts one blit after the
| other, and the first register write of each round completes the blit
| before. The size comes from PARAMS (BLTSIZV, BLTSIZH), which the test
| sets; COUNT counts the rounds.
        .include "chipset_rom.inc"
        .set    BLTCON0, 0x040
        .set    BLTDPTH, 0x054
        .set    BLTSIZV, 0x05C
        .set    BLTSIZH, 0x05E
        .set    BLTAMOD, 0x064
        .set    PARAMS, 0x600
        .set    D_AREA, 0x10000         | D: above the results and the vectors

main:
        move.w  #0x8240,DMACON(%a5)     | SET | DMAEN | BLTEN
round:
        move.w  #0,BLTAMOD(%a5)         | completes the blit of the round before
        move.l  #D_AREA,BLTDPTH(%a5)
        move.w  #0x01F0,BLTCON0(%a5)    | D = A, A from BLTADAT
        move.w  PARAMS,BLTSIZV(%a5)
        move.w  PARAMS+2,BLTSIZH(%a5)
        addq.l  #1,COUNT
        bra.s   round
