| Sets SERPER to 9600 baud, sends "Hi" through SERDAT, then echoes every
| received byte plus one: waits for RBF in INTREQR, keeps the SERDATR value
| it read at RESULTS + 4, clears RBF and counts the byte at COUNT.
        .include "chipset_rom.inc"
        .set    SERDATR, 0x018
        .set    SERDAT, 0x030
        .set    SERPER, 0x032
main:
        move.w  #372,SERPER(%a5)        | 3546895 / 373 bit/sec
        move.w  #0x0148,SERDAT(%a5)     | "H" with its stop bit
        move.w  #0x0169,SERDAT(%a5)     | "i"
1:      move.w  INTREQR(%a5),%d0
        btst    #11,%d0                 | RBF
        beq.s   1b
        move.w  SERDATR(%a5),%d1
        move.w  %d1,RESULTS+4
        move.w  #0x0800,INTREQ(%a5)
        addq.b  #1,%d1
        and.w   #0x00FF,%d1
        or.w    #0x0100,%d1
        move.w  %d1,SERDAT(%a5)
        addq.l  #1,COUNT
        bra.s   1b
