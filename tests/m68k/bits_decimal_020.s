| Sixteen-digit decimal arithmetic on ASCII numbers: both numbers are packed
| with PACK -(Ay),-(Ax), added with an ABCD chain, subtracted (second minus
| first) with an SBCD chain and the first negated with an NBCD chain, each
| chain begun with X clear and Z set; the results are unpacked to ASCII
| with UNPK. Record k at RESULTS + 64 k: sum (16 bytes), CCR (word),
| difference, CCR, negation, CCR. RESULTS + 64 PAIRS gets the end mark.
        .equ    RESULTS, 0x40000
        .equ    PACKED_A, 0x30000
        .equ    PACKED_B, 0x30008
        .equ    WORK, 0x30010
        .equ    PAIRS, 6
        .text
        .globl  _start
_start:
        lea     pairs(%pc),%a5
        lea     RESULTS,%a4
        moveq   #PAIRS-1,%d7
pair:
        lea     16(%a5),%a0             | end of the first number
        lea     PACKED_A+8,%a1
        bsr     pack8
        lea     32(%a5),%a0             | end of the second number
        lea     PACKED_B+8,%a1
        bsr     pack8

        | sum = A + B
        lea     PACKED_A,%a0
        bsr     copy_to_work
        lea     PACKED_B+8,%a0
        lea     WORK+8,%a1
        moveq   #7,%d0
        move.w  #4,%ccr
1:      abcd    -(%a0),-(%a1)
        dbf     %d0,1b
        bsr     store_work

        | difference = B - A
        lea     PACKED_B,%a0
        bsr     copy_to_work
        lea     PACKED_A+8,%a0
        lea     WORK+8,%a1
        moveq   #7,%d0
        move.w  #4,%ccr
1:      sbcd    -(%a0),-(%a1)
        dbf     %d0,1b
        bsr     store_work

        | negation = 0 - A
        lea     PACKED_A,%a0
        bsr     copy_to_work
        lea     WORK+8,%a1
        moveq   #7,%d0
        move.w  #4,%ccr
1:      nbcd    -(%a1)
        dbf     %d0,1b
        bsr     store_work

        lea     10(%a4),%a4             | 3 x 18 bytes used, pad to 64
        lea     32(%a5),%a5
        dbf     %d7,pair
        move.l  #0x600DC0DE,(%a4)
done:
        bra.s   done

| Packs the 16 ASCII digits ending at a0 into the 8 bytes ending at a1.
pack8:
        moveq   #7,%d0
1:      pack    -(%a0),-(%a1),#-0x3030
        dbf     %d0,1b
        rts

copy_to_work:
        lea     WORK,%a1
        move.l  (%a0)+,(%a1)+
        move.l  (%a0)+,(%a1)+
        rts

| Keeps the CCR, unpacks WORK to 16 ASCII digits at a4 and the CCR after
| them; a4 moves past both.
store_work:
        move.w  %ccr,%d1
        lea     WORK+8,%a0
        lea     16(%a4),%a1
        moveq   #7,%d0
1:      unpk    -(%a0),-(%a1),#0x3030
        dbf     %d0,1b
        lea     16(%a4),%a4
        move.w  %d1,(%a4)+
        rts

pairs:
        .ascii  "1234567890123456", "8765432109876544"
        .ascii  "0000000000000000", "0000000000000000"
        .ascii  "9999999999999999", "0000000000000001"
        .ascii  "5000000000000000", "5000000000000000"
        .ascii  "0000000000000001", "0000000000000002"
        .ascii  "4711081512345678", "0815471187654321"
