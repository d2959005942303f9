| Self-checking program: addressing modes (every mode, indexed forms with
| word and long, data and address index registers, PC-relative tables),
| MOVE between memory operands, MOVEM in every direction, MOVEP, LEA, PEA,
| LINK and UNLK in a recursive routine, and a sort with indexed accesses.
|
| Runs in supervisor state at 0x1000 on the 68000, 68010 and 68020 models and
| ends in STOP #0x2700 with D0 = 0 and D5 = 0x5E1FC4EC when every check
| passed; otherwise D0 = the number of the first failing check and D1 = the
| value found there. A6 counts the checks run, D7 is scratch of the checks.
| Built with LINUX defined it is a static Linux program instead (exit status
| = D0), so that the expected values can be confirmed on a reference
| processor.
        .include "selfcheck.inc"

_start:
        suba.l  %a6,%a6

| ---------------------------------------------------------------- basic modes
        lea     area(%pc),%a0
        move.l  #0x11223344,(%a0)
        move.l  (%a0)+,%d1
        want    0x11223344,%d1
        lea     area+4(%pc),%a1
        want_same %a1,%a0               | (An)+ long steps by 4
        move.w  #0x5566,-(%a0)
        want    0x5566,(%a0),w
        lea     area+2(%pc),%a1
        want_same %a1,%a0               | -(An) word steps by 2
        move.b  #0x77,(%a0)+
        move.b  #0x88,(%a0)+
        want    0x7788,-2(%a0),w
        lea     area(%pc),%a0
        want    0x11227788,(%a0)
        move.l  #0xCAFEBABE,8(%a0)
        want    0xCAFE,8(%a0),w
        want    0xBABE,10(%a0),w
        | byte accesses through A7 keep it even
        move.l  %sp,%a2
        move.b  #0x12,-(%sp)
        lea     -2(%a2),%a1
        want_same %a1,%sp
        want    0x12,(%sp),b
        move.b  (%sp)+,%d1
        want_same %a2,%sp
        want    0x12,%d1,b
        | absolute short and long (the area is above 0x8000 only under Linux)
.ifndef LINUX
        move.w  #0x1357,0x0400.w
        want    0x1357,0x0400.w,w
        move.l  #0x24682468,0x0404.l
        want    0x24682468,0x0404.l
.endif
        | PC-relative sources (the table must be within a byte's reach)
        bra.s   1f
table:  .word   0x0100, 0x0200, 0x0300, 0x0400
1:      move.w  table(%pc),%d1
        want    0x0100,%d1,w
        moveq   #6,%d2
        move.w  table(%pc,%d2.w),%d1
        want    0x0400,%d1,w
        move.l  #0x00010004,%d2          | word index: the upper word is ignored
        move.w  table(%pc,%d2.w),%d1
        want    0x0300,%d1,w
        lea     table(%pc),%a3
        move.l  #-2,%d2
        move.w  4(%a3,%d2.l),%d1
        want    0x0200,%d1,w
        move.l  #8,%a4
        move.w  -2(%a3,%a4.w),%d1
        want    0x0400,%d1,w
        lea     6(%a3),%a4
        move.l  #0x0000FFFE,%d2          | word index 0xFFFE = -2
        move.w  -4(%a4,%d2.w),%d1
        want    0x0100,%d1,w
        lea     area(%pc),%a1                | same base and index register: A3 = area / 2
        move.w  #0x2468,(%a1)
        move.l  %a1,%d1
        lsr.l   #1,%d1
        move.l  %d1,%a3
        move.w  0(%a3,%a3.l),%d1
        want    0x2468,%d1,w

| ---------------------------------------------------------------- memory to memory
        lea     area(%pc),%a0
        lea     area+32(%pc),%a1
        move.l  #0x01020304,(%a0)
        move.l  #0x05060708,4(%a0)
        move.l  (%a0)+,(%a1)+
        move.l  (%a0)+,(%a1)+
        want    0x05060708,-4(%a1)
        moveq   #2,%d2
        lea     area(%pc),%a0
        move.w  2(%a0,%d2.w),-(%a1)      | the word at area + 4 below the end of the copy
        want    0x0506,(%a1),w
        lea     area(%pc),%a0
        move.b  (%a0)+,5(%a0,%d2.w)      | source step first: writes at area + 1 + 7
        want    0x01,7(%a0),b

| ---------------------------------------------------------------- MOVEM
        lea     area(%pc),%a0
        moveq   #1,%d1
        moveq   #2,%d2
        moveq   #3,%d3
        move.l  #0xA1A1A1A1,%a1
        move.l  #0xA2A2A2A2,%a2
        lea     64(%a0),%a3
        movem.l %d1-%d3/%a1-%a2,-(%a3)
        lea     44(%a0),%a4
        want_same %a4,%a3               | five longs below
        want    1,(%a3)
        want    2,4(%a3)
        want    3,8(%a3)
        want    0xA1A1A1A1,12(%a3)
        want    0xA2A2A2A2,16(%a3)
        moveq   #0,%d1
        moveq   #0,%d2
        moveq   #0,%d3
        suba.l  %a1,%a1
        suba.l  %a2,%a2
        movem.l (%a3)+,%d1-%d3/%a1-%a2
        lea     64(%a0),%a4
        want_same %a4,%a3
        want    1,%d1
        want    3,%d3
        want    0xA2A2A2A2,%a2
        | word loads sign-extend, data registers included
        move.w  #0x8001,(%a0)
        move.w  #0x7FFF,2(%a0)
        movem.w (%a0),%d1/%a1
        want    0xFFFF8001,%d1
        want    0x00007FFF,%a1
        | word stores write the low words, ascending from D0 to A7
        moveq   #-1,%d1
        move.l  #0x12345678,%d2
        movem.w %d1-%d2,8(%a0)
        want    0xFFFF5678,8(%a0)
        | indexed and PC-relative forms
        moveq   #4,%d3
        movem.l %d1-%d2,12(%a0,%d3.w)
        want    0x12345678,20(%a0)
        bra.s   2f
consts: .long   0x0BADF00D, 0xDEADBEEF
2:      movem.l consts(%pc),%d1-%d2
        want    0x0BADF00D,%d1
        want    0xDEADBEEF,%d2
        moveq   #4,%d3
        movem.l consts(%pc,%d3.w),%d1
        want    0xDEADBEEF,%d1
        | (An)+ with An in the list: An ends past the list
        lea     area(%pc),%a0
        move.l  #0x33333333,(%a0)
        move.l  #0x44444444,4(%a0)
        movem.l (%a0)+,%d1/%a0
        lea     area+8(%pc),%a1
        want_same %a1,%a0
        want    0x33333333,%d1
        | (An) with An in the list: An takes the long loaded
        lea     area(%pc),%a0
        movem.l (%a0),%d1/%a0
        want    0x44444444,%a0
        | A7 in a predecrement list, the whole set and back
        lea     area(%pc),%a0
        move.l  %sp,%a2
        movem.l %d0-%d7/%a0-%a5,-(%sp)  | (A6 counts the checks)
        lea     -56(%a2),%a1
        want_same %a1,%sp
        movem.l (%sp)+,%d0-%d7/%a0-%a5
        want_same %a2,%sp

| ---------------------------------------------------------------- MOVEP
        lea     area(%pc),%a0
        move.l  #0,(%a0)
        move.l  #0,4(%a0)
        move.l  #0x11223344,%d1
        movep.l %d1,0(%a0)
        want    0x11002200,(%a0)
        want    0x33004400,4(%a0)
        move.l  #0xFFFFFFFF,%d2
        movep.w 0(%a0),%d2
        want    0xFFFF1122,%d2

| ---------------------------------------------------------------- LEA, PEA
        lea     area(%pc),%a0
        moveq   #-8,%d1
        lea     16(%a0,%d1.w),%a1
        lea     area+8(%pc),%a2
        want_same %a2,%a1
        move.l  %sp,%a2
        pea     4(%a0)
        lea     area+4(%pc),%a1
        want_same (%sp),%a1
        pea     (%sp)                    | pushes the A7 of before the push
        lea     -4(%a2),%a1
        want_same (%sp),%a1
        addq.l  #8,%sp
        want_same %a2,%sp

| ---------------------------------------------------------------- recursion with LINK and UNLK
        | factorial(10) with the argument on the stack and a local in the frame
        move.l  %sp,%a2
        pea     10.w
        bsr     factorial
        addq.l  #4,%sp
        want    3628800,%d1
        want_same %a2,%sp
        | Fibonacci(15) = 610, two recursive calls per level
        moveq   #15,%d1
        bsr     fib
        want    610,%d2
        want_same %a2,%sp

| ---------------------------------------------------------------- sort with indexed accesses
        | insertion sort of 16 words at area, then check order and sum
        lea     area(%pc),%a0
        lea     unsorted(%pc),%a1
        moveq   #15,%d1
3:      move.w  (%a1)+,(%a0)+
        dbra    %d1,3b
        lea     area(%pc),%a0
        moveq   #2,%d1                   | byte offset of the element to insert
4:      move.w  (%a0,%d1.w),%d3          | key
        move.w  %d1,%d2
5:      tst.w   %d2
        beq.s   6f
        cmp.w   -2(%a0,%d2.w),%d3
        bge.s   6f
        move.w  -2(%a0,%d2.w),(%a0,%d2.w)
        subq.w  #2,%d2
        bra.s   5b
6:      move.w  %d3,(%a0,%d2.w)
        addq.w  #2,%d1
        cmp.w   #32,%d1
        blt.s   4b
        | ascending, sum unchanged
        moveq   #14,%d1
        moveq   #0,%d4
        move.w  (%a0),%d4
7:      move.w  2(%a0,%d1.w),%d3
        cmp.w   (%a0,%d1.w),%d3
        bge.s   8f
        move.l  #0x5027,%d0              | out of order at D1
        bra     fail
8:      subq.w  #2,%d1
        bpl.s   7b
        want    -300,(%a0),w
        want    9999,30(%a0),w
        moveq   #0,%d4
        moveq   #15,%d1
9:      add.w   (%a0)+,%d4
        dbra    %d1,9b
        want    0x5587,%d4,w

| ---------------------------------------------------------------- jump table
        moveq   #0,%d4
        moveq   #3,%d1
10:     move.w  %d1,%d2
        add.w   %d2,%d2
        move.w  jumps(%pc,%d2.w),%d2
        jsr     jumps(%pc,%d2.w)
        dbra    %d1,10b
        want    0x4321,%d4,w
        bra     14f
jumps:  .word   11f-jumps, 12f-jumps, 13f-jumps, 15f-jumps
11:     lsl.w   #4,%d4
        addq.w  #1,%d4
        rts
12:     lsl.w   #4,%d4
        addq.w  #2,%d4
        rts
13:     lsl.w   #4,%d4
        addq.w  #3,%d4
        rts
15:     lsl.w   #4,%d4
        addq.w  #4,%d4
        rts
14:

| ---------------------------------------------------------------- end
        selfcheck_end area

| factorial(n), n the long at 8(A5) after LINK; result in D1. The local at
| -4(A5) keeps n across the recursive call.
factorial:
        link    %a5,#-4
        move.l  8(%a5),%d1
        move.l  %d1,-4(%a5)
        cmp.l   #1,%d1
        bls.s   1f
        subq.l  #1,%d1
        move.l  %d1,-(%sp)
        bsr.s   factorial
        addq.l  #4,%sp
        move.l  -4(%a5),%d2              | n * factorial(n - 1), 32 bits from 16 x 16 parts
        move.l  %d1,%d3
        swap    %d3
        mulu.w  %d2,%d3
        swap    %d3
        clr.w   %d3
        mulu.w  %d2,%d1
        add.l   %d3,%d1
        unlk    %a5
        rts
1:      moveq   #1,%d1
        unlk    %a5
        rts

| fib(D1) into D2; keeps D1.
fib:
        cmp.w   #2,%d1
        bcc.s   1f
        move.w  %d1,%d2
        ext.l   %d2
        rts
1:      movem.l %d1/%d3,-(%sp)
        subq.w  #1,%d1
        bsr.s   fib
        move.l  %d2,%d3
        subq.w  #1,%d1
        bsr.s   fib
        add.l   %d3,%d2
        movem.l (%sp)+,%d1/%d3
        rts

unsorted:
        .word   512, -300, 77, 9999, 0, 42, -1, 1000
        .word   3, 3, 8191, -42, 256, 7, 2048, 100

        .even
area:
        .space  128
