| Integer arithmetic as programs use it: multi-precision add, subtract and
| negate through ADDX, SUBX and NEGX chains (Z only ever cleared), a CMPM
| string compare, sign extension, a quick-add loop and a TAS semaphore.
| Results (longs and CCR words) go to RESULTS onward; the program ends in
| a branch to itself.
        .ifndef RESULTS
        .equ    RESULTS, 0x40000
        .endif
        .text
        .globl  _start
_start:
        lea     RESULTS,%a5

| Copy the two 96-bit numbers (high long first) to RESULTS+0 and +12.
        lea     num_a(%pc),%a0
        move.l  %a5,%a1
        moveq   #5,%d0
1:      move.l  (%a0)+,(%a1)+
        dbf     %d0,1b

| b = b + a, lowest long first, with Z set and X clear before the chain.
        lea     12(%a5),%a0
        lea     24(%a5),%a1
        moveq   #2,%d0
        move.w  #0x04,%ccr
2:      addx.l  -(%a0),-(%a1)
        dbf     %d0,2b
        move.w  %ccr,24(%a5)            | +24: CCR after the add chain

| Copy the sum to +28 and subtract it from itself: Z survives the chain.
        lea     12(%a5),%a0
        lea     28(%a5),%a1
        move.l  (%a0)+,(%a1)+
        move.l  (%a0)+,(%a1)+
        move.l  (%a0)+,(%a1)+
        lea     24(%a5),%a0             | end of the sum
        lea     40(%a5),%a1             | end of the copy
        moveq   #2,%d0
        move.w  #0x04,%ccr
3:      subx.l  -(%a0),-(%a1)
        dbf     %d0,3b
        move.w  %ccr,40(%a5)            | +40: CCR after the subtract chain

| 64-bit negate of d2:d3 = 1, then of 0.
        moveq   #0,%d2
        moveq   #1,%d3
        neg.l   %d3
        negx.l  %d2
        move.w  %ccr,%d4
        move.l  %d2,42(%a5)             | +42: high long
        move.l  %d3,46(%a5)             | +46: low long
        move.w  %d4,50(%a5)             | +50: CCR
        moveq   #0,%d2
        moveq   #0,%d3
        neg.l   %d3
        negx.l  %d2
        move.w  %ccr,52(%a5)            | +52: CCR after negating 0

| Compare two strings with CMPM until they differ.
        lea     str_1(%pc),%a0
        lea     str_2(%pc),%a1
        moveq   #4,%d0
4:      cmpm.b  (%a0)+,(%a1)+
        dbne    %d0,4b
        move.w  %ccr,%d1
        lea     str_1(%pc),%a2
        suba.l  %a2,%a0
        move.l  %a0,54(%a5)             | +54: bytes compared
        move.w  %d1,58(%a5)             | +58: CCR at the difference

| Sign extension: a byte 0x80 through EXT.W and EXT.L, a byte 0x7F through
| EXTB.L.
        move.l  #0x12345680,%d4
        ext.w   %d4
        move.l  %d4,60(%a5)             | +60
        ext.l   %d4
        move.l  %d4,64(%a5)             | +64
        move.l  #0xABCDEF7F,%d4
        extb.l  %d4
        move.l  %d4,68(%a5)             | +68

| Sum 1..100 with ADDQ, SUBQ and CMP.
        moveq   #0,%d5
        moveq   #0,%d6
5:      addq.l  #1,%d6
        add.l   %d6,%d5
        cmp.w   #100,%d6
        bne.s   5b
        subq.w  #8,%d5
        move.l  %d5,72(%a5)             | +72: 5050 - 8

| A TAS semaphore: the first TAS finds it free, the second taken.
        lea     76(%a5),%a2
        clr.b   (%a2)
        tas     (%a2)
        move.w  %ccr,78(%a5)            | +78
        tas     (%a2)
        move.w  %ccr,80(%a5)            | +80; the byte at +76 ends 0x80

alu_done:
        .ifdef  QEMU_OUTPUT
        moveq   #4,%d0                  | write(1, RESULTS, 82)
        moveq   #1,%d1
        move.l  %a5,%d2
        moveq   #82,%d3
        trap    #0
        moveq   #1,%d0
        moveq   #0,%d1
        trap    #0
        .endif
        bra.s   alu_done

        .balign 4
num_a:  .long   0x00000001, 0xffffffff, 0xffffffff
num_b:  .long   0x7fffffff, 0x00000000, 0x00000001
str_1:  .ascii  "HELLO"
str_2:  .ascii  "HELP!"
