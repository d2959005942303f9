| The changing picture of scroll_picture.inc with the processor asleep in
| STOP between the frames.
        .include "chipset_rom.inc"
        .include "scroll_picture.inc"
idle:
        stop    #0x2000
        bra.s   idle
