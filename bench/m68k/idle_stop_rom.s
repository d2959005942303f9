| The idle machine with the processor asleep in STOP between interrupts.
        .include "chipset_rom.inc"
        .include "idle_copper.inc"
idle:
        stop    #0x2000
        bra.s   idle
