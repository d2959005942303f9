| Waits for 100 vertical-blank interrupts, asleep in STOP between them,
| then quits through the emulator-control call: at the real machine's pace
| that takes two seconds.
        .include "chipset_rom.inc"
        .set    CONTROL, 0xF0FF60
        .set    CONTROL_QUIT, 13
        .set    FRAMES, 100
main:
        move.l  #level3,LEVEL3_VECTOR
        moveq   #0,%d7
        move.w  #0xC020,INTENA(%a5)     | INTEN | VERTB
        move.w  #0x2000,%sr             | supervisor, mask 0
1:      stop    #0x2000
        cmp.l   #FRAMES,%d7
        bcs.s   1b
        move.l  #CONTROL_QUIT,-(%sp)
        jsr     CONTROL                 | the quit is taken at the next frame end
2:      stop    #0x2000
        bra.s   2b

level3:
        addq.l  #1,%d7
        move.w  #0x0020,INTREQ(%a5)
        rte
