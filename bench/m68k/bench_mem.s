| Memory-heavy loop for the 68000 models: the copies and MOVEM of
| bench_mem_020.s, and indexed modes without a scale (the 68000 has none).
        .text
        .globl  _start
_start:
        lea     0x20000,%a5
        lea     0x30000,%a6
outer:
        move.l  %a5,%a0
        move.l  %a6,%a1
        moveq   #31,%d7
copy:
        move.l  (%a0)+,(%a1)+
        move.l  (%a0)+,(%a1)+
        move.l  (%a0)+,(%a1)+
        move.l  (%a0)+,(%a1)+
        dbra    %d7,copy
        move.l  %a5,%a0
        movem.l (%a0),%d0-%d6/%a2-%a4
        movem.l %d0-%d6/%a2-%a4,64(%a6)
        moveq   #15,%d7
        moveq   #0,%d1
index:
        move.l  (%a5,%d1.w),%d2
        add.l   %d2,8(%a6,%d1.w)
        move.w  2(%a5,%d1.l),%d3
        addq.w  #4,%d1
        dbra    %d7,index
        addq.l  #1,(%a5)
        bra.s   outer
