| One print job of 5 KB for a printer command that does not read it: the
| first byte starts the command; after a second or two of host time (the
| battery clock's seconds change twice; the command has ended by then) come
| 5 KB, then the end-of-job byte, and the run ends.
        .include "chipset_rom.inc"
        .include "printer.inc"
        .set    CLOCK_SECONDS, 0xDC0003 | units of the host's seconds
main:
        move.b  #0xFF,CIAA_DDRB
        move.b  #0x78,CIAA_PRB          | 'x': starts the command
        moveq   #1,%d3                  | two changes of the seconds
1:      move.b  CLOCK_SECONDS,%d4
2:      cmp.b   CLOCK_SECONDS,%d4
        beq.s   2b
        dbra    %d3,1b
        move.w  #5 * 1024 - 1,%d2
1:      move.b  #0x61,CIAA_PRB          | 'a'
        dbra    %d2,1b
        moveq   #3,%d0                  | the frame ends flush the pipe
        bsr     wait_frames
        move.b  #4,CIAA_PRB
        moveq   #2,%d0
        bsr     wait_frames
        addq.l  #1,COUNT                | the machine ran on to the end
        bra     give_up
