| For the debugger: puts "SMOD" at 0x1000 for the module finder and 0x1234
| at 0x400, then counts calls of a subroutine in d1 for ever; the
| subroutine counts its own steps in d0.
        .include "chipset_rom.inc"
main:
        move.l  #0x534D4F44,0x1000      | "SMOD"
        move.w  #0x1234,0x400
        moveq   #0,%d0
        moveq   #0,%d1
loop:
        bsr.s   count
after_call:
        addq.l  #1,%d1
        bra.s   loop
count:
        addq.l  #1,%d0
        addq.l  #1,%d0
        rts
