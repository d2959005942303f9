| Start-up of the compiled benchmark: a stack, then main for ever.
        .text
        .globl  _start
_start:
        lea     0x80000,%sp
1:      jsr     main
        bra.s   1b
