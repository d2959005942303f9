| Self-checking program: arithmetic, logic, shifts, multiply and divide,
| decimal arithmetic, bit instructions, the sixteen conditions through Scc,
| Bcc and DBcc, and three small workloads (CRC-32, a 64-bit Fibonacci with
| ADDX, Euclid with DIVU).
|
| Runs in supervisor state at 0x1000 on the 68000, 68010 and 68020 models and
| ends in STOP #0x2700 with D0 = 0 and D5 = 0x5E1FC4EC when every check
| passed; otherwise D0 = the number of the first failing check and D1 = the
| value found there. D6 counts the checks run, D7 is scratch of the checks.
| Built with LINUX defined it is a static Linux program instead (exit status
| = D0), so that the expected values can be confirmed on a reference
| processor.
        .include "selfcheck.inc"

_start:
        suba.l  %a6,%a6

| ---------------------------------------------------------------- add
        move.w  #0,%ccr
        move.l  #0x7FFFFFFF,%d1
        addq.l  #1,%d1
        want_ccr 0x0A                   | N V
        want    0x80000000,%d1
        moveq   #-1,%d1
        add.l   #1,%d1
        want_ccr 0x15                   | X Z C
        want    0,%d1
        move.l  #0x12345680,%d1
        add.b   %d1,%d1
        want_ccr 0x17                   | X Z V C
        want    0x12345600,%d1
        move.w  #0x1234,%d1
        move.w  #0x4321,%d2
        add.w   %d2,%d1
        want_ccr 0x00
        want    0x5555,%d1,w
        move.w  #0x1F,%ccr
        move.l  #0x1000,%a1
        adda.w  #0xFFFF,%a1             | sign-extended, no flags
        want_ccr 0x1F
        want    0x0FFF,%a1
        | 64-bit add: 0x00000001FFFFFFFF + 1
        move.w  #0x04,%ccr
        moveq   #1,%d1
        moveq   #-1,%d2
        moveq   #0,%d3
        moveq   #1,%d4
        add.l   %d4,%d2
        addx.l  %d3,%d1
        want_ccr 0x00                   | Z cleared by the non-zero high part
        want    2,%d1
        want    0,%d2
        | ADDX keeps Z when the result is zero
        move.w  #0x04,%ccr
        moveq   #0,%d1
        addx.w  %d1,%d1
        want_ccr 0x04
        | ADDX.B -(An),-(An) over three bytes: 0x01FFFF + 0x000001
        lea     scratch_end(%pc),%a0
        lea     -3(%a0),%a0
        move.b  #0x01,(%a0)
        move.b  #0xFF,1(%a0)
        move.b  #0xFF,2(%a0)
        lea     addend_end(%pc),%a1
        lea     3(%a0),%a2
        move.w  #0x04,%ccr
        addx.b  -(%a1),-(%a2)
        addx.b  -(%a1),-(%a2)
        addx.b  -(%a1),-(%a2)
        want_ccr 0x00
        bra     1f
addend: .byte   0x00, 0x00, 0x01
addend_end:
        .even
1:      lea     scratch_end(%pc),%a0
        lea     -3(%a0),%a0
        move.b  (%a0)+,%d1
        lsl.w   #8,%d1
        move.b  (%a0)+,%d1
        lsl.l   #8,%d1
        move.b  (%a0)+,%d1
        andi.l  #0xFFFFFF,%d1
        want    0x020000,%d1

| ---------------------------------------------------------------- subtract, compare, negate
        move.w  #0,%ccr
        moveq   #0,%d1
        subq.l  #1,%d1
        want_ccr 0x19                   | X N C
        want    -1,%d1
        move.l  #0x80000000,%d1
        sub.l   #1,%d1
        want_ccr 0x02                   | V
        want    0x7FFFFFFF,%d1
        move.w  #0x10,%ccr
        moveq   #5,%d1
        cmp.l   #6,%d1
        want_ccr 0x19                   | X kept, N C
        move.w  #0,%ccr
        move.l  #0xFFFFFFFF,%a1
        cmpa.w  #0xFFFF,%a1             | the word is sign-extended
        want_ccr 0x04
        moveq   #1,%d1
        neg.l   %d1
        want_ccr 0x19
        want    -1,%d1
        move.b  #0x80,%d1
        neg.b   %d1
        want_ccr 0x1B                   | X N V C
        want    0x80,%d1,b
        moveq   #0,%d1
        neg.l   %d1
        want_ccr 0x04
        move.w  #0x10,%ccr
        moveq   #0,%d1
        negx.l  %d1
        want_ccr 0x19
        want    -1,%d1
        move.w  #0x04,%ccr
        moveq   #0,%d1
        negx.w  %d1
        want_ccr 0x04                   | Z kept, no borrow
        | 64-bit subtract: 0x0000000100000000 - 1
        move.w  #0,%ccr
        moveq   #1,%d1
        moveq   #0,%d2
        moveq   #0,%d3
        moveq   #1,%d4
        sub.l   %d4,%d2
        subx.l  %d3,%d1
        want_ccr 0x00
        want    0,%d1
        want    0xFFFFFFFF,%d2
        | CMPM over two strings
        lea     text_a(%pc),%a0
        lea     text_b(%pc),%a1
        moveq   #9,%d2
2:      cmpm.b  (%a0)+,(%a1)+
        dbne    %d2,2b
        want_ccr 0x08,0x0C              | 'x' - 'z' < 0: N set, Z clear
        want    5,%d2,w                 | the fifth byte differs
        bra     3f
text_a: .ascii  "flagzstate"
text_b: .ascii  "flagxstate"
        .even
3:

| ---------------------------------------------------------------- logic
        move.w  #0x1F,%ccr
        move.l  #0xF0F0F0F0,%d1
        and.l   #0x0FF00FF0,%d1
        want_ccr 0x10                   | X kept, N Z V C from the result
        want    0x00F000F0,%d1
        or.w    #0x8000,%d1
        want_ccr 0x18
        eor.l   %d1,%d1
        want_ccr 0x14
        want    0,%d1
        move.w  #0x5555,%d1
        not.w   %d1
        want_ccr 0x18
        want    0xAAAA,%d1,w
        move.w  #0x1F,%ccr
        andi.b  #0x0A,%ccr
        want_ccr 0x0A
        move.w  #0x0A,%ccr              | (every check leaves N Z V C of its own compare)
        ori.b   #0x11,%ccr
        want_ccr 0x1B
        move.w  #0x1B,%ccr
        eori.b  #0x1F,%ccr
        want_ccr 0x04

| ---------------------------------------------------------------- multiply and divide
        move.w  #0,%ccr
        move.l  #0xABCDFFFF,%d1
        mulu.w  #0xFFFF,%d1
        want_ccr 0x08
        want    0xFFFE0001,%d1
        move.l  #0x12348000,%d1
        muls.w  #-2,%d1
        want_ccr 0x00
        want    0x00010000,%d1
        move.l  #123456,%d1
        divu.w  #10,%d1
        want_ccr 0x00
        want    0x00063039,%d1          | remainder 6, quotient 12345
        moveq   #-100,%d1
        divs.w  #-7,%d1
        want    0xFFFE000E,%d1          | quotient 14, remainder -2
        moveq   #-100,%d1
        divs.w  #7,%d1
        want_ccr 0x08
        want    0xFFFEFFF2,%d1
        move.l  #1234567,%d1
        divu.w  #10,%d1                 | quotient does not fit: overflow
        want_ccr 0x02,0x03              | V set, C clear
        want    1234567,%d1

| ---------------------------------------------------------------- shifts and rotates
        move.w  #0,%ccr
        move.l  #0x40000000,%d1
        asl.l   #1,%d1
        want_ccr 0x0A
        want    0x80000000,%d1
        move.w  #0x8010,%d1
        asr.w   #4,%d1
        want_ccr 0x08
        want    0xF801,%d1,w
        move.w  #0x8018,%d1
        asr.w   #4,%d1
        want_ccr 0x19                   | the last bit out was 1
        move.l  #0x12345678,%d1
        lsr.l   #8,%d1
        want    0x00123456,%d1
        moveq   #9,%d2
        move.b  #0xFF,%d1
        lsl.b   %d2,%d1                 | count above the size
        want_ccr 0x04
        want    0,%d1,b
        move.w  #0x10,%ccr
        move.l  #0x12345678,%d1
        rol.l   #8,%d1
        want_ccr 0x10                   | X unchanged by ROL
        want    0x34567812,%d1
        moveq   #0,%d2
        move.w  #0x11,%ccr
        ror.w   %d2,%d1                 | count 0: C cleared, X kept
        want_ccr 0x10
        move.w  #0x10,%ccr
        move.b  #0x80,%d1
        roxl.b  #1,%d1
        want_ccr 0x11
        want    0x01,%d1,b
        moveq   #33,%d2
        move.l  #0x89ABCDEF,%d1
        move.w  #0x00,%ccr
        roxr.l  %d2,%d1                 | 33 of a 33-bit rotate: back where it was
        want_ccr 0x08
        want    0x89ABCDEF,%d1
        moveq   #63,%d2
        moveq   #1,%d1
        asl.l   %d2,%d1                 | everything out, V from the lost bits
        want_ccr 0x06
        want    0,%d1
        lea     scratch(%pc),%a0
        move.w  #0xC000,(%a0)
        move.w  #0,%ccr
        asl.w   (%a0)
        want_ccr 0x19
        want    0x8000,(%a0),w
        move.w  #0x10,%ccr
        lsr.w   (%a0)
        want_ccr 0x00
        want    0x4000,(%a0),w
        move.w  #0x0001,(%a0)
        move.w  #0,%ccr
        ror.w   (%a0)
        want_ccr 0x09
        want    0x8000,(%a0),w

| ---------------------------------------------------------------- decimal arithmetic (V, N not checked)
        lea     scratch+4(%pc),%a0      | 12 34 + 87 66
        move.w  #0x1234,-2(%a0)
        move.w  #0x8766,2(%a0)
        lea     4(%a0),%a1
        move.w  #0x04,%ccr
        abcd    -(%a1),-(%a0)
        abcd    -(%a1),-(%a0)
        want_ccr 0x15,0x15              | X C set, Z kept
        want    0x0000,(%a0),w
        moveq   #0x10,%d1
        moveq   #0x01,%d2
        move.w  #0,%ccr
        sbcd    %d2,%d1
        want_ccr 0x00,0x15
        want    0x09,%d1,b
        moveq   #0x01,%d1
        move.w  #0x04,%ccr
        nbcd    %d1
        want_ccr 0x11,0x15              | borrow, Z cleared
        want    0x99,%d1,b

| ---------------------------------------------------------------- bits
        move.l  #0x00000008,%d1
        btst    #3,%d1
        want_ccr 0x00,0x04
        moveq   #33,%d2
        bset    %d2,%d1                 | bit 1 (modulo 32)
        want_ccr 0x04,0x04
        want    0x0000000A,%d1
        lea     scratch(%pc),%a0
        move.b  #0x81,(%a0)
        bclr    #0,(%a0)
        want_ccr 0x00,0x04
        want    0x80,(%a0),b
        moveq   #15,%d2
        bchg    %d2,(%a0)               | bit 7 (modulo 8)
        want_ccr 0x00,0x04
        want    0x00,(%a0),b
        tas     (%a0)
        want_ccr 0x04,0x0F
        want    0x80,(%a0),b

| ---------------------------------------------------------------- single-operand and exchange
        move.w  #0,%ccr
        move.l  #0x1234FF80,%d1
        ext.w   %d1
        want    0x1234FF80,%d1
        ext.l   %d1
        want_ccr 0x08
        want    0xFFFFFF80,%d1
        move.l  #0x11112222,%d1
        swap    %d1
        want    0x22221111,%d1
        move.l  #0xAAAA,%a2
        exg     %d1,%a2
        want    0xAAAA,%d1
        want    0x22221111,%a2
        move.w  #0x0F,%ccr
        clr.w   %d1
        want_ccr 0x04
        want    0,%d1
        tst.b   %d1
        want_ccr 0x04

| ---------------------------------------------------------------- conditions
| Bit i of the mask of a condition: whether it holds under CCR = i (N Z V C).
        .macro  cond_mask cond
        moveq   #0,%d1
        moveq   #15,%d2
.Lloop\@:
        move.w  %d2,%ccr
        s\cond  %d3
        lsr.b   #1,%d3
        roxl.w  #1,%d1
        dbra    %d2,.Lloop\@
        .endm
        .macro  branch_mask cond
        moveq   #0,%d1
        moveq   #15,%d2
.Lloop\@:
        move.w  %d2,%ccr
        b\cond  .Ltaken\@
        moveq   #0,%d3
        bra.s   .Lnext\@
.Ltaken\@:
        moveq   #1,%d3
.Lnext\@:
        lsr.b   #1,%d3
        roxl.w  #1,%d1
        dbra    %d2,.Lloop\@
        .endm
        .macro  cond_check cond, mask
        cond_mask \cond
        want    \mask,%d1,w
        .ifnc   \cond,t
        .ifnc   \cond,f
        branch_mask \cond
        want    \mask,%d1,w
        .endif
        .endif
        .endm

        cond_check t,0xFFFF
        cond_check f,0x0000
        cond_check hi,0x0505
        cond_check ls,0xFAFA
        cond_check cc,0x5555
        cond_check cs,0xAAAA
        cond_check ne,0x0F0F
        cond_check eq,0xF0F0
        cond_check vc,0x3333
        cond_check vs,0xCCCC
        cond_check pl,0x00FF
        cond_check mi,0xFF00
        cond_check ge,0xCC33
        cond_check lt,0x33CC
        cond_check gt,0x0C03
        cond_check le,0xF3FC
        | DBcc: the loop ends at the count or when the condition holds
        moveq   #0,%d1
        moveq   #4,%d2
10:     addq.w  #1,%d1
        cmp.w   #3,%d1
        dbeq    %d2,10b
        want    3,%d1,w
        want    2,%d2,w
        moveq   #0,%d1
        moveq   #4,%d2
11:     addq.w  #1,%d1
        dbf     %d2,11b
        want    5,%d1,w
        want    0xFFFF,%d2,w

| ---------------------------------------------------------------- workloads
        | CRC-32 (reflected, polynomial 0xEDB88320) of the bytes 0 .. 63
        lea     scratch(%pc),%a0
        moveq   #63,%d2
        moveq   #0,%d1
12:     move.b  %d1,(%a0)+
        addq.b  #1,%d1
        dbra    %d2,12b
        lea     scratch(%pc),%a0
        moveq   #-1,%d1
        moveq   #63,%d4
13:     moveq   #0,%d2
        move.b  (%a0)+,%d2
        eor.l   %d2,%d1
        moveq   #7,%d3
14:     lsr.l   #1,%d1
        bcc.s   15f
        eor.l   #0xEDB88320,%d1
15:     dbra    %d3,14b
        dbra    %d4,13b
        not.l   %d1
        want    0x100ECE8C,%d1
        | Fibonacci 90 in 64 bits: (d1:d2, d3:d4) = (0, 1), 89 steps
        moveq   #0,%d1
        moveq   #0,%d2
        moveq   #0,%d3
        moveq   #1,%d4
        moveq   #88,%d0
16:     add.l   %d4,%d2
        addx.l  %d3,%d1
        exg     %d1,%d3
        exg     %d2,%d4
        dbra    %d0,16b
        moveq   #0,%d0
        want    0x27F80DDA,%d3
        want    0xA1BA7878,%d4
        | Euclid with DIVU: gcd(46368, 85971) = 3
        move.l  #85971,%d1
        move.l  #46368,%d2
17:     divu.w  %d2,%d1
        swap    %d1                     | remainder
        andi.l  #0xFFFF,%d1
        exg     %d1,%d2
        tst.w   %d2
        bne.s   17b
        want    3,%d1

| ---------------------------------------------------------------- end
        selfcheck_end scratch

        .even
scratch:
        .space  64
scratch_end:
        .space  16
