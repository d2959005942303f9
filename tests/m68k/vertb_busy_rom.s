| Counts vertical-blank interrupts while the processor runs a busy loop.
        .include "chipset_rom.inc"
        .include "vertb_main.inc"
idle:
        addq.l  #1,%d7
        bra.s   idle
