| Prints "Hi" and the end-of-job byte 4 on the parallel port (CIA-A port
| B) and counts at RESULTS how many bytes the printer acknowledged (FLG in
| CIA-A's ICR, which the read also clears).
        .include "chipset_rom.inc"
        .set    CIAA_PRB, 0xBFE101
        .set    CIAA_DDRB, 0xBFE301
        .set    CIAA_ICR, 0xBFED01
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
idle:
        bra.s   idle
text:
        .byte   0x48, 0x69, 0x04
        .even
