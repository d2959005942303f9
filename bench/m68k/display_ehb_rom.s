| The display benchmark's extra-half-brite picture: six lores planes, the
| upper 32 colour values at half the brightness of the 32 registers.
        .set    PLANE_COUNT, 6
        .set    PICTURE_BPLCON0, 0x6200
        .set    COLOURS, 32
        .include "display_scroll.inc"
idle:
        stop    #0x2000
        bra.s   idle
