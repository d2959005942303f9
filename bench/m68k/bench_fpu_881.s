| FPU benchmark loop for the 68020 with 68881: register arithmetic, a square
| root, a compare and branch, a double through memory and conversions to
| integers; thirteen of its fourteen instructions are FPU instructions. The
| values stay finite: x = sqrt(x + 1) settles at 1.618...
        .text
        .globl  _start
_start:
        lea     0x20000,%a0
        fmovecr #0x32,%fp0              | x = 1.0
        fmovecr #0x32,%fp2              | 1.0
        fmove.l #3,%fp3
        fmovecr #0x0f,%fp4              | 0.0
loop:
        fmove.x %fp0,%fp1
        fadd.x  %fp2,%fp1
        fsqrt.x %fp1,%fp0
        fmul.x  %fp0,%fp1
        fdiv.x  %fp3,%fp1
        fsub.x  %fp0,%fp1
        fmove.d %fp1,(%a0)
        fadd.d  (%a0),%fp4
        fcmp.x  %fp0,%fp1
        fblt    1f
        fneg.x  %fp1
1:      fabs.x  %fp1
        fmove.l %fp0,%d1
        fintrz.x %fp4,%fp5
        bra.s   loop
