| Word divisions by zero on every model, taken and returned from with RTE.
| The handler of vector 5 appends to the log at LOG the stacked PC minus the
| address in A5 (which the main program points at the instruction that
| follows each division: 0 when the next instruction is stacked) and the
| stacked SR; the main program then appends the dividend register, which
| must be unchanged, and at the end the steps of (An)+ and -(An).
        .equ    LOG, 0x40000
        .text
        .globl  _start
_start:
        lea     on_zero(%pc),%a0
        move.l  %a0,0x14
        lea     LOG,%a6
        lea     zeros+2(%pc),%a3

        move.l  #1000,%d2
        moveq   #0,%d3
        move.w  #0x0b,%ccr              | N V C set: the flags must survive
        lea     1f(%pc),%a5
        divu.w  %d3,%d2
1:      move.l  %d2,(%a6)+

        move.w  #0x04,%ccr
        lea     1f(%pc),%a5
        divs.w  #0,%d2
1:      move.l  %d2,(%a6)+

        move.w  #0x00,%ccr
        lea     1f(%pc),%a5
        divu.w  -(%a3),%d2
1:      move.l  %d2,(%a6)+

        move.w  #0x11,%ccr
        lea     1f(%pc),%a5
        divs.w  (%a3)+,%d2
1:      move.l  %d2,(%a6)+

        move.w  #0x00,%ccr
        moveq   #2,%d4
        lea     1f(%pc),%a5
        divu.w  zeros-2(%pc,%d4.w),%d2
1:      move.l  %d2,(%a6)+

        move.l  %a3,%d1
        lea     zeros+2(%pc),%a0
        sub.l   %a0,%d1
        move.l  %d1,(%a6)+              | 0: down by 2, then up by 2

        move.l  #0x600DC0DE,(%a6)
done:
        bra.s   done

on_zero:
        move.l  2(%sp),%d6
        sub.l   %a5,%d6
        move.l  %d6,(%a6)+
        move.w  (%sp),(%a6)+
        rte

zeros:
        .word   0, 0
