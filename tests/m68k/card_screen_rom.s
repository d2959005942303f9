| The graphics card from Amiga code, for the card-screen window test (run
| with -C 2 -U 1 -a, so that the card is the first AutoConfig board): the
| card board configured at 0x40000000, probed and set up through the
| emulator-control trap at 0xF0FF60, a 320 x 200 frame in the host's pixel
| format (from the board's RGB formats) filled blue by the CPU before the
| switch, the card screen switched on (SetSwitch), a green rectangle of
| columns 100-199 and rows 50-99 written by the CPU while it is shown,
| then a red rectangle of columns 20-59 and rows 120-159 filled by the card's
| fill call and copied by its BlitRect call to columns 240-279, and, once the
| left mouse button is down, the chipset picture (COLOR00 red) switched back
| on. A failed step turns COLOR00 green and stops there.
        .include "chipset_rom.inc"
        .set    CONTROL, 0xF0FF60
        .set    AUTOCONFIG, 0xE80000
        .set    CARD, 0x40000000
        .set    BOARD_INFO, 0x3000
        .set    MODE_INFO, 0x2000
        .set    RENDER_INFO, 0x2100
        .set    COLOR00, 0x180
        .set    CIAA_PRA, 0xBFE001
        .set    WIDTH, 320
        .set    HEIGHT, 200

        | A card call: the function number on the stack, the arguments in
        | the registers, the answer in D0.
        .macro  card_call number
        move.l  #\number,-(%sp)
        jsr     CONTROL
        addq.l  #4,%sp
        .endm

main:
        move.w  #0x0F00,COLOR00(%a5)    | the chipset picture: all red

        | AutoConfig: a Zorro III board (type 0x80) gets its base as a word.
        move.b  AUTOCONFIG,%d0
        and.b   #0xF0,%d0
        cmp.b   #0x80,%d0
        bne     failed
        move.w  #CARD >> 16,AUTOCONFIG + 0x44

        | BoardInfo: cleared, probed, the resolution list made empty, set up.
        lea     BOARD_INFO,%a0
        move.w  #255,%d0
1:      clr.l   (%a0)+
        dbra    %d0,1b
        lea     BOARD_INFO,%a0
        card_call 16
        cmp.l   #-1,%d0
        bne     failed
        lea     BOARD_INFO + 158,%a0
        lea     4(%a0),%a1
        move.l  %a1,(%a0)
        clr.l   4(%a0)
        move.l  %a0,8(%a0)
        lea     BOARD_INFO,%a2
        card_call 29

        | The host's pixel format: its row of the table below.
        move.w  BOARD_INFO + 190,%d0
        lea     formats,%a4
2:      move.w  (%a4),%d1
        beq     failed
        cmp.w   %d1,%d0
        beq.s   3f
        lea     20(%a4),%a4
        bra.s   2b
3:      move.w  4(%a4),%d5              | bytes per pixel
        move.w  #WIDTH,%d6
        mulu    %d5,%d6                 | bytes per row

        | SetGC with a 320 x 200 ModeInfo, SetPanning on the card's first byte.
        lea     MODE_INFO,%a1
        moveq   #11,%d0
4:      clr.l   (%a1)+
        dbra    %d0,4b
        lea     MODE_INFO,%a1
        move.w  #WIDTH,18(%a1)
        move.w  #HEIGHT,20(%a1)
        move.w  %d5,%d0
        lsl.w   #3,%d0
        move.b  %d0,22(%a1)
        card_call 21
        move.l  #CARD,%a1
        move.l  #WIDTH,%d0
        moveq   #0,%d1
        moveq   #0,%d2
        moveq   #0,%d7
        move.w  2(%a4),%d7
        card_call 22

        | The palette of the 8-bit modes: 0 black, 1 green, 2 blue, 3 red.
        lea     BOARD_INFO + 578,%a0
        clr.b   (%a0)+
        clr.b   (%a0)+
        clr.b   (%a0)+
        clr.b   (%a0)+
        st      (%a0)+
        clr.b   (%a0)+
        clr.b   (%a0)+
        clr.b   (%a0)+
        st      (%a0)+
        st      (%a0)+
        clr.b   (%a0)+
        clr.b   (%a0)+
        lea     BOARD_INFO,%a0
        moveq   #0,%d0
        moveq   #4,%d1
        card_call 19

        | The whole frame blue, before the card screen is shown.
        move.l  #CARD,%a0
        move.w  #WIDTH * HEIGHT - 1,%d0
        move.l  8(%a4),%d3
        bsr     fill

        | The card screen, from the next frame end on.
        moveq   #1,%d0
        card_call 18
        bsr     wait_frame
        bsr     wait_frame

        | The green rectangle, written into the shown frame.
        move.l  #CARD,%a2
        move.l  %d6,%d1
        mulu    #50,%d1
        add.l   %d1,%a2
        move.w  #100,%d1
        mulu    %d5,%d1
        add.l   %d1,%a2
        move.w  #49,%d2
5:      move.l  %a2,%a0
        move.w  #99,%d0
        move.l  12(%a4),%d3
        bsr     fill
        add.l   %d6,%a2
        dbra    %d2,5b
        | One more write elsewhere copies the rectangle's last row.
        move.l  #CARD,%a0
        move.l  %d6,%d1
        mulu    #HEIGHT - 1,%d1
        add.l   %d1,%a0
        moveq   #0,%d0
        move.l  8(%a4),%d3
        bsr     fill

        | A RenderInfo of the frame; the red rectangle filled by the card and
        | copied 220 pixels to the right.
        lea     RENDER_INFO,%a1
        move.l  #CARD,(%a1)
        move.w  %d6,4(%a1)
        clr.w   6(%a1)
        moveq   #0,%d7
        move.w  2(%a4),%d7
        move.l  %d7,8(%a1)
        move.w  %d5,-(%sp)
        move.w  %d6,-(%sp)
        moveq   #20,%d0
        move.w  #120,%d1
        moveq   #40,%d2
        moveq   #40,%d3
        move.l  16(%a4),%d4
        move.l  #0xFF,%d5
        card_call 17
        cmp.l   #1,%d0
        bne     failed
        lea     RENDER_INFO,%a1
        moveq   #20,%d0
        move.w  #120,%d1
        move.w  #240,%d2
        move.w  #120,%d3
        moveq   #40,%d4
        moveq   #40,%d5
        move.l  #0xFF,%d6
        card_call 25
        cmp.l   #1,%d0
        bne     failed
        move.w  (%sp)+,%d6
        move.w  (%sp)+,%d5

        | The left mouse button (CIA-A port A bit 6, low when down) switches
        | back to the chipset picture.
6:      btst    #6,CIAA_PRA
        bne.s   6b
        moveq   #0,%d0
        card_call 18
idle:
        stop    #0x2700
        bra.s   idle

failed:
        move.w  #0x00F0,COLOR00(%a5)
        bra.s   idle

| D0 + 1 pixels of the value in D3 from A0 on, D5 bytes each.
fill:
        cmp.w   #1,%d5
        beq.s   2f
        cmp.w   #2,%d5
        beq.s   1f
3:      move.l  %d3,(%a0)+
        dbra    %d0,3b
        rts
1:      move.w  %d3,(%a0)+
        dbra    %d0,1b
        rts
2:      move.b  %d3,(%a0)+
        dbra    %d0,2b
        rts

| Waits for the next vertical blank (interrupts stay off).
wait_frame:
        move.w  #0x0020,INTREQ(%a5)
1:      move.w  INTREQR(%a5),%d0
        btst    #5,%d0
        beq.s   1b
        rts

| The board's RGB-format flag, the format number SetPanning gets, bytes
| per pixel, blue and green as the CPU writes them (little-endian host
| pixels: the bytes in the host's order), and red as the card's pen (stored
| big-endian by the card, so again the bytes in the host's order).
        .align  2
formats:
        .word   0x0002, 1, 1, 0
        .long   2, 1, 3
        .word   0x0010, 4, 2, 0         | R5G6B5PC
        .long   0x1F00, 0xE007, 0x00F8
        .word   0x0020, 5, 2, 0         | R5G5B5PC
        .long   0x1F00, 0xE003, 0x007C
        .word   0x0200, 9, 4, 0         | B8G8R8A8
        .long   0xFF000000, 0x00FF0000, 0x0000FF00
        .word   0
