| Interrupt entry on the 68000 model through the real INTENA and INTREQ
| registers: the request is made first, then enabled; the instruction after
| the enabling write still runs before the level-3 interrupt is entered. The
| handler logs D0, the stacked SR and PC of its 6-byte frame at LOG,
| acknowledges the request and returns. The program ends on the bench's halt
| instruction (0xA0F5).
        .equ    LOG, 0x3000
        .equ    HALT, 0xA0F5
        .equ    INTENA, 0xDFF09A
        .equ    INTREQ, 0xDFF09C
        .text
        .globl  _start
_start:
        bra.w   start
        .long   after_enable, done
start:
        lea     handler(%pc),%a0
        move.l  %a0,0x6C        | level 3 autovector
        lea     LOG,%a5
        move.w  #0x8020,INTREQ  | vertical blank requested, not enabled
        move.w  #0x2000,%sr     | mask 0: nothing to take yet
        moveq   #0,%d0
        move.w  #0xC020,INTENA  | master and vertical blank enabled
        moveq   #1,%d0          | still runs
after_enable:
        moveq   #2,%d0          | runs after the interrupt
done:   .word   HALT

handler:
        move.l  %d0,(%a5)+
        move.w  (%sp),(%a5)+
        move.l  2(%sp),(%a5)+
        move.w  #0x0020,INTREQ  | acknowledge
        rte
