| Shift and rotate sweep. For every operation and size: register counts
| 0-127 (so modulo 64 is exercised), then immediate counts 1-8, each over six
| values and with X set and clear; then the one-bit memory forms. Every case
| stores the result (long) and the CCR (word) at RESULTS onward. Before each
| shift the CCR holds X as given and N Z V C all set, so every flag the
| operation defines must be written.
        .equ    RESULTS, 0x40000
        .text
        .globl  _start
_start:
        lea     RESULTS,%a0

| Register counts: d1 = 0 .. 127.
        .irp    op,asl,asr,lsl,lsr,rol,ror,roxl,roxr
        .irp    sz,b,w,l
        moveq   #0,%d1
1:      lea     values(%pc),%a1
        moveq   #5,%d4
2:      moveq   #0x1f,%d5
3:      move.l  (%a1),%d0
        move.w  %d5,%ccr
        \op\().\sz %d1,%d0
        move.w  %ccr,%d2
        move.l  %d0,(%a0)+
        move.w  %d2,(%a0)+
        eor.b   #0x10,%d5
        btst    #4,%d5
        beq.s   3b
        addq.l  #4,%a1
        dbf     %d4,2b
        addq.l  #1,%d1
        cmp.l   #128,%d1
        bne.s   1b
        .endr
        .endr

| Immediate counts 1 .. 8.
        .irp    op,asl,asr,lsl,lsr,rol,ror,roxl,roxr
        .irp    sz,b,w,l
        .irp    n,1,2,3,4,5,6,7,8
        lea     values(%pc),%a1
        moveq   #5,%d4
2:      moveq   #0x1f,%d5
3:      move.l  (%a1),%d0
        move.w  %d5,%ccr
        \op\().\sz #\n,%d0
        move.w  %ccr,%d2
        move.l  %d0,(%a0)+
        move.w  %d2,(%a0)+
        eor.b   #0x10,%d5
        btst    #4,%d5
        beq.s   3b
        addq.l  #4,%a1
        dbf     %d4,2b
        .endr
        .endr
        .endr

| Memory forms on the low word of each value, at (a2).
        lea     RESULTS-16,%a2
        .irp    op,asl,asr,lsl,lsr,rol,ror,roxl,roxr
        lea     values(%pc),%a1
        moveq   #5,%d4
2:      moveq   #0x1f,%d5
3:      move.l  (%a1),%d0
        move.w  %d0,(%a2)
        move.w  %d5,%ccr
        \op\().w (%a2)
        move.w  %ccr,%d2
        moveq   #0,%d0
        move.w  (%a2),%d0
        move.l  %d0,(%a0)+
        move.w  %d2,(%a0)+
        eor.b   #0x10,%d5
        btst    #4,%d5
        beq.s   3b
        addq.l  #4,%a1
        dbf     %d4,2b
        .endr

flow_done:
        bra.s   flow_done

values:
        .long   0x00000000, 0xffffffff, 0x80008080, 0x40004001, 0xc5a1e38d, 0x00000001
