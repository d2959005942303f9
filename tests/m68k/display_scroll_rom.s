| The display benchmark's picture: four lores planes, sixteen colours, with
| the processor asleep in STOP between the frames.
        .set    PLANE_COUNT, 4
        .set    PICTURE_BPLCON0, 0x4200
        .set    COLOURS, 16
        .include "display_scroll.inc"
idle:
        stop    #0x2000
        bra.s   idle
