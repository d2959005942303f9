| The busy machine of the pace measurement: the changing four-plane lores
| picture of display_scroll.inc, with the processor in a loop between the
| frames.
        .set    PLANE_COUNT, 4
        .set    PICTURE_BPLCON0, 0x4200
        .set    COLOURS, 16
        .include "display_scroll.inc"
idle:
        addq.l  #1,%d7
        bra.s   idle
