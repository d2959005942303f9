| Bit-field sweep. Register offsets (negative ones included) and register
| widths 0-33 for every operation, on a data register and on memory around a
| 24-byte pattern; then a few immediate offset and width forms. Every case
| stores at RESULTS onward what it may have changed and the CCR.
| Register cases: operand register (long), D3 (long), CCR (word).
| Memory cases: the 32 bytes around the field, D3 (long), CCR (word).
        .equ    RESULTS, 0x40000
        .text
        .globl  _start
_start:
        lea     RESULTS,%a0

| Data register operand: d1 = offset from the table, d2 = width 0 .. 33.
        .irp    op,bftst,bfextu,bfchg,bfexts,bfclr,bfffo,bfset,bfins
        lea     reg_values(%pc),%a3
        moveq   #1,%d6
5:      lea     offsets(%pc),%a1
        moveq   #(offsets_end-offsets)/4-1,%d4
2:      move.l  (%a1)+,%d1
        moveq   #0,%d2
3:      move.l  (%a3),%d0
        move.l  #0x9abcdef1,%d3
        move.w  #0x1f,%ccr
        .ifc    \op,bfins
        bfins   %d3,%d0{%d1:%d2}
        .else
        .ifc    \op,bftst
        bftst   %d0{%d1:%d2}
        .else
        .ifc    \op,bfchg
        bfchg   %d0{%d1:%d2}
        .else
        .ifc    \op,bfclr
        bfclr   %d0{%d1:%d2}
        .else
        .ifc    \op,bfset
        bfset   %d0{%d1:%d2}
        .else
        \op     %d0{%d1:%d2},%d3
        .endif
        .endif
        .endif
        .endif
        .endif
        move.w  %ccr,%d5
        move.l  %d0,(%a0)+
        move.l  %d3,(%a0)+
        move.w  %d5,(%a0)+
        addq.l  #1,%d2
        cmp.l   #34,%d2
        bne.s   3b
        dbf     %d4,2b
        addq.l  #4,%a3
        dbf     %d6,5b
        .endr

| Memory operand at area + 12: the 32-byte pattern is restored before every case.
        .irp    op,bftst,bfextu,bfchg,bfexts,bfclr,bfffo,bfset,bfins
        lea     offsets(%pc),%a1
        moveq   #(offsets_end-offsets)/4-1,%d4
2:      move.l  (%a1)+,%d1
        moveq   #0,%d2
3:      lea     pattern(%pc),%a4
        lea     RESULTS-40,%a2
        moveq   #7,%d7
4:      move.l  (%a4)+,(%a2)+
        dbf     %d7,4b
        lea     RESULTS-28,%a2
        move.l  #0x9abcdef1,%d3
        move.w  #0x1f,%ccr
        .ifc    \op,bfins
        bfins   %d3,(%a2){%d1:%d2}
        .else
        .ifc    \op,bftst
        bftst   (%a2){%d1:%d2}
        .else
        .ifc    \op,bfchg
        bfchg   (%a2){%d1:%d2}
        .else
        .ifc    \op,bfclr
        bfclr   (%a2){%d1:%d2}
        .else
        .ifc    \op,bfset
        bfset   (%a2){%d1:%d2}
        .else
        \op     (%a2){%d1:%d2},%d3
        .endif
        .endif
        .endif
        .endif
        .endif
        move.w  %ccr,%d5
        lea     RESULTS-40,%a2
        moveq   #7,%d7
4:      move.l  (%a2)+,(%a0)+
        dbf     %d7,4b
        move.l  %d3,(%a0)+
        move.w  %d5,(%a0)+
        addq.l  #1,%d2
        cmp.l   #34,%d2
        bne.s   3b
        dbf     %d4,2b
        .endr

| Immediate offsets and widths, register and (d16,An) operands.
        .irp    field,{0:0},{0:32},{31:1},{28:8},{5:8},{7:26},{13:19}
        move.l  #0xa0000003,%d0
        move.w  #0x1f,%ccr
        bfffo   %d0\field,%d3
        move.w  %ccr,%d5
        move.l  %d3,(%a0)+
        move.w  %d5,(%a0)+
        move.w  #0x1f,%ccr
        bfexts  %d0\field,%d3
        move.w  %ccr,%d5
        move.l  %d3,(%a0)+
        move.w  %d5,(%a0)+
        bfchg   %d0\field
        move.l  %d0,(%a0)+
        lea     pattern(%pc),%a4
        lea     RESULTS-32,%a2
        move.l  (%a4)+,(%a2)+
        move.l  (%a4)+,(%a2)+
        move.l  (%a4)+,(%a2)+
        lea     RESULTS-32,%a2
        move.w  #0x1f,%ccr
        bfextu  3(%a2)\field,%d3
        move.w  %ccr,%d5
        move.l  %d3,(%a0)+
        move.w  %d5,(%a0)+
        bfset   3(%a2)\field
        move.l  (%a2),(%a0)+
        move.l  4(%a2),(%a0)+
        move.l  8(%a2),(%a0)+
        .endr

flow_done:
        bra.s   flow_done

reg_values:
        .long   0x8421f00d, 0x00000100
offsets:
        .long   -65, -33, -9, -8, -1, 0, 1, 3, 7, 8, 13, 24, 28, 31, 32, 37, 63
offsets_end:
pattern:
        .long   0x0123a5c3, 0xf00f8001, 0x7e5a9c36, 0xffff0000
        .long   0x13579bdf, 0x2468ace0, 0x00ff55aa, 0xc33c0ff0
