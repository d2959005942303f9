| Counts vertical-blank interrupts while the processor sleeps in STOP
| between them.
        .include "chipset_rom.inc"
        .include "vertb_main.inc"
idle:
        stop    #0x2000
        addq.l  #1,%d7                  | wake-ups, for the test
        bra.s   idle
