| A Kickstart that wants a 68020, for the 68000 model of tyx: the reset PC
| holds a line-A opcode; its vector (10, read through the ROM overlay at
| address 0x28) leads to a line-F opcode, whose vector (11) leads to a MOVEC.
| On a 68000 the MOVEC is illegal, and with the long at 0x10 zero tyx gives
| up the run. Linked at 0xF80000.
        .text
        .globl  _start
_start:
        .long   0x00080000              | 0x00: reset stack pointer
        .long   reset                   | 0x04: reset program counter
        .long   0, 0                    | 0x08, 0x0C: vectors 2 and 3
        .long   0                       | 0x10: vector 4, zero: the give-up mark
        .long   0, 0, 0, 0, 0           | 0x14-0x24: vectors 5 to 9
        .long   line_f                  | 0x28: vector 10, line A
        .long   movec                   | 0x2C: vector 11, line F

reset:
        .word   0xA000                  | line A
line_f:
        .word   0xF000                  | line F
movec:
        .word   0x4E7B, 0x0801          | MOVEC D0,VBR
