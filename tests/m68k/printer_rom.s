| Prints "Hi" and the end-of-job byte 4 on the parallel port (CIA-A port
| B), counts at RESULTS how many bytes the printer acknowledged (FLG in
| CIA-A's ICR, which the read also clears), waits two frames and ends the
| run.
        .include "chipset_rom.inc"
        .include "printer.inc"
main:
        move.b  #0xFF,CIAA_DDRB         | all port B lines are outputs
        lea     text,%a0
        moveq   #2,%d2                  | three bytes
1:      move.b  (%a0)+,CIAA_PRB
        move.b  CIAA_ICR,%d0
        btst    #4,%d0
        beq.s   2f
        addq.l  #1,COUNT
2:      dbra    %d2,1b
        moveq   #2,%d0
        bsr     wait_frames
        bra     give_up
text:
        .byte   0x48, 0x69, 0x04
        .even
