| The busy machine of the pace measurement: the changing four-plane lores
| picture of scroll_picture.inc, with the processor in a loop between the
| frames.
        .include "chipset_rom.inc"
        .include "scroll_picture.inc"
idle:
        addq.l  #1,%d7
        bra.s   idle
