| The display benchmark's picture: four lores planes, sixteen colours.
        .set    PLANE_COUNT, 4
        .set    PICTURE_BPLCON0, 0x4200
        .set    COLOURS, 16
        .include "display_scroll.inc"
