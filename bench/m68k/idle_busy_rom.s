| The idle machine with the processor in a busy loop.
        .include "chipset_rom.inc"
        .include "idle_copper.inc"
idle:
        addq.l  #1,%d7
        bra.s   idle
