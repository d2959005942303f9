| Self-checking program for the 68881: FMOVECR, loops on FDBcc and FBcc, a
| series and an iteration with FSQRT, the conditions after FCMP through FScc,
| FMOVEM around a subroutine, conversions to and from the integer formats,
| FTRAPcc, comparisons with a NaN, and FSAVE/FRESTORE.
|
| Runs in supervisor state at 0x1000 on the 68020 with 68881 and ends in
| STOP #0x2700 with D0 = 0 and D5 = 0x5E1FC4EC when every check passed;
| otherwise D0 = the number of the first failing check and D1 = the value
| found. Built with LINUX defined it is a static Linux program for a
| reference processor (exit status = D0); it then sets double precision in
| FPCR so that the expected doubles are the same, and leaves out FSAVE and
| FRESTORE (privileged).
        .include "selfcheck.inc"

| Compares FP register \reg, stored as a double, with \hi:\lo.
        .macro  want_double hi, lo, reg
        fmove.d \reg,-(%sp)
        want    \hi,(%sp)
        want    \lo,4(%sp)
        addq.l  #8,%sp
        .endm

_start:
        suba.l  %a6,%a6
.ifdef LINUX
        fmove.l #0x80,%fpcr             | double precision, round to nearest
.endif

| ---------------------------------------------------------------- constants
        fmovecr #0x00,%fp0
        want_double 0x400921FB, 0x54442D18, %fp0
        fmovecr #0x33,%fp1              | 10.0
        fmovecr #0x0F,%fp2              | 0.0
        fadd.x  %fp1,%fp2
        fmul.x  %fp1,%fp2
        fmove.l %fp2,%d2
        want    100,%d2

| ---------------------------------------------------------------- series
| sum of 1/k^2 for k = 100 down to 1, counted by FDBF.
        fmovecr #0x0F,%fp0
        moveq   #99,%d3
        move.l  #100,%d4
1:      fmove.l %d4,%fp1
        fmul.x  %fp1,%fp1
        fmovecr #0x32,%fp2
        fdiv.x  %fp1,%fp2
        fadd.x  %fp2,%fp0
        subq.l  #1,%d4
.ifdef LINUX
        dbra    %d3,1b                  | the oracle has no FDBcc
.else
        fdbf    %d3,1b
.endif
        want    0,%d4
        want    0xFFFF,%d3,w
        want_double 0x3FFA28E4, 0xE0CC7D84, %fp0

| x = sqrt(x + 1) twenty times, counted by FBcc on an FP counter.
        fmovecr #0x32,%fp0              | x = 1
        fmove.l #20,%fp3
2:      fadd.l  #1,%fp0
        fsqrt.x %fp0
        fsub.l  #1,%fp3
        fbgt    2b
        want_double 0x3FF9E377, 0x9B950396, %fp0
        ftst.x  %fp3
        fseq    %d0
        want    0xFF,%d0,b

| ---------------------------------------------------------------- conditions
| After FCMP 2.0 with 1.0 (1 - 2 < 0): lt, le, ne, ogl, olt true; gt,
| ge, eq, un false.
        fmove.l #1,%fp0
        fmove.l #2,%fp1
        fcmp.x  %fp1,%fp0
        lea     flags(%pc),%a0
        fslt    (%a0)+
        fsle    (%a0)+
        fsne    (%a0)+
        fsogl   (%a0)+
        fsgt    (%a0)+
        fsge    (%a0)+
        fseq    (%a0)+
        fsun    (%a0)+
        lea     flags(%pc),%a0
        want    0xFFFFFFFF,(%a0)
        want    0x00000000,4(%a0)
        fcmp.x  %fp0,%fp0
        fseq    %d1
        want    0xFF,%d1,b
        fsogt   %d1
        want    0x00,%d1,b

| A NaN (0/0) is unordered with everything.
        fmovecr #0x0F,%fp2
        fdiv.x  %fp2,%fp2
        fcmp.x  %fp0,%fp2
        fsun    %d1
        want    0xFF,%d1,b
        fsogt   %d1
        want    0x00,%d1,b
        fsolt   %d1
        want    0x00,%d1,b
        fsgle   %d1
        want    0x00,%d1,b
        fsne    %d1
        want    0xFF,%d1,b
        fbngt   3f
        bra     fail
3:

| ---------------------------------------------------------------- FMOVEM
        fmove.l #2,%fp2
        fmove.l #3,%fp3
        fmove.l #4,%fp4
        movea.l %sp,%a5
        bsr     clobber
        want_same %sp,%a5
        fmove.l %fp2,%d2
        want    2,%d2
        fmove.l %fp3,%d2
        want    3,%d2
        fmove.l %fp4,%d2
        want    4,%d2
        fmove.l %fp5,%d2
        want    -9,%d2                  | not saved by clobber

| ---------------------------------------------------------------- conversions
        fmove.d #0r-2.75,%fp0
        fintrz.x %fp0,%fp1
        fmove.l %fp1,%d0
        want    -2,%d0
        fmove.w #-300,%fp1
        fmove.b %fp1,%d1                | beyond the byte range
.ifndef LINUX
        want    0x80,%d1,b
.endif
        fmove.s #0x3FC00000,%fp2        | 1.5
        fmul.w  #-4,%fp2
        fmove.s %fp2,%d2
        want    0xC0C00000,%d2
        fmove.x %fp2,-(%sp)
        want    0xC0010000,(%sp)
        want    0xC0000000,4(%sp)
        want    0,8(%sp)
        lea     12(%sp),%sp
        fmove.b #-7,%fp3
        fabs.x  %fp3
        fmove.w %fp3,%d3
        want    7,%d3,w

| ---------------------------------------------------------------- control
        fmove.l #0x0F000000,%fpsr       | every condition bit set
        fsun    %d1
        want    0xFF,%d1,b
        fmovem.l %fpsr,-(%sp)
        want    0x0F000000,(%sp)
        addq.l  #4,%sp
        ftrapf.w #1
        ftrapf
        fnop

.ifndef LINUX
| ---------------------------------------------------------------- FSAVE
        movea.l %sp,%a5
        fsave   -(%sp)
        want    0x1F180000,(%sp)
        want    0x70000000,24(%sp)
        frestore (%sp)+
        want_same %sp,%a5
.endif

        selfcheck_end buffer

| Saves FP2-FP4 on the stack, overwrites them and FP5, restores them.
clobber:
        fmovem.x %fp2-%fp4,-(%sp)
        fmove.l #-9,%fp2
        fmove.l #-9,%fp3
        fmove.l #-9,%fp4
        fmove.l #-9,%fp5
        fmovem.x (%sp)+,%fp2-%fp4
        rts

        .even
flags:  .space  8
buffer: .space  8
