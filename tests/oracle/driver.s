| Oracle driver for the differential processor tests. Runs under a 68k
| user-mode emulator as a static program with no C library. For every case
| record read from standard input it loads the sandbox, the instruction area,
| the CCR and all sixteen registers, jumps to the instruction (whose area
| ends in a jump back here), and writes registers, CCR and sandbox to
| standard output. Layout and record formats are shared with
| tests/support/oracle.h. Assembled twice: for the 68020, and with M68000
| defined for the 68000, which reads the flags through MOVE from SR.
        .section .rwx,"awx"
        .globl  _start

        .equ    RECORD_IN, 0x1064
        .equ    RECORD_OUT, 0x1044
        .equ    INSN, 0x2000
        .equ    SANDBOX, 0x6000
        .equ    INREC, 0x8000
        .equ    OUTREC, 0xA000
        .equ    SAVED_SP, 0xC000

_start:
next:
        lea     INREC,%a0
        move.l  #RECORD_IN,%d4
read_more:
        moveq   #3,%d0                  | read(0, a0, d4)
        moveq   #0,%d1
        move.l  %a0,%d2
        move.l  %d4,%d3
        trap    #0
        tst.l   %d0
        ble     finished
        add.l   %d0,%a0
        sub.l   %d0,%d4
        bne     read_more

        lea     INREC+0x64,%a0
        lea     SANDBOX,%a1
        move.w  #4096/4-1,%d0
1:      move.l  (%a0)+,(%a1)+
        dbra    %d0,1b
        lea     INREC+0x44,%a0
        lea     INSN,%a1
        moveq   #7,%d0
2:      move.l  (%a0)+,(%a1)+
        dbra    %d0,2b

        move.l  %sp,SAVED_SP
        move.w  INREC+0x40,%ccr
        movem.l INREC,%d0-%d7/%a0-%a7
        jmp     INSN

        .org    0x400                   | back: at 0x1400
back:
.ifdef M68000
        move.w  %sr,OUTREC+0x40         | the 68000 has no MOVE from CCR
.else
        move.w  %ccr,OUTREC+0x40
.endif
        movem.l %d0-%d7/%a0-%a7,OUTREC
        move.l  SAVED_SP,%sp
        move.w  #0xA55A,OUTREC+0x42
        lea     SANDBOX,%a0
        lea     OUTREC+0x44,%a1
        move.w  #4096/4-1,%d0
3:      move.l  (%a0)+,(%a1)+
        dbra    %d0,3b

        lea     OUTREC,%a0
        move.l  #RECORD_OUT,%d4
write_more:
        moveq   #4,%d0                  | write(1, a0, d4)
        moveq   #1,%d1
        move.l  %a0,%d2
        move.l  %d4,%d3
        trap    #0
        tst.l   %d0
        ble     failed
        add.l   %d0,%a0
        sub.l   %d0,%d4
        bne     write_more
        bra     next

finished:
        moveq   #1,%d0                  | exit(0)
        moveq   #0,%d1
        trap    #0
failed:
        moveq   #1,%d0                  | exit(3)
        moveq   #3,%d1
        trap    #0

        .org    0x1000                  | INSN at 0x2000
        .space  32
        .org    0x5000                  | SANDBOX at 0x6000
        .space  4096
        .org    0x7000                  | INREC at 0x8000
        .space  RECORD_IN
        .org    0x9000                  | OUTREC at 0xA000
        .space  RECORD_OUT
        .org    0xB000                  | SAVED_SP at 0xC000
        .long   0
