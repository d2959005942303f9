| A boot block for the Kickstart replacement, position independent (it runs
| at 0x4000, from offset 12). It checks the entry state (A1 the boot
| IORequest at 0x800, A6 and the long at 4 the exec base 0x676, A7 0x80000,
| user mode), reads sectors 2 to 40 with DoIO to 0x10000 and compares them
| with the pattern the test wrote (every long is its disk offset XOR
| 0xA5A5A5A5). The result bits go to RESULT (0x3F: all good) with DONE
| beside them, "OK\n" or "BAD\n" and the end-of-job byte 4 to the printer;
| after a pause it calls an exec function the replacement does not have,
| which ends tyx.
        .set    RESULT, 0x300
        .set    DONE, 0x304
        .set    DONE_MARK, 0x600DB007
        .set    CIAA_PRB, 0xBFE101
        .set    CIAA_DDRB, 0xBFE301
        .set    IO_COMMAND, 28
        .set    IO_LENGTH, 36
        .set    IO_DATA, 40
        .set    IO_OFFSET, 44
        .set    LVO_DOIO, -456
        .set    BUFFER, 0x10000
        .set    FIRST_SECTOR, 2
        .set    SECTORS, 39

        .text
        .ascii  "DOS"
        .byte   0
        .long   0                       | checksum (the replacement does not look)
        .long   880                     | root block
        moveq   #0,%d7
        cmpa.l  #0x800,%a1
        bne.s   1f
        bset    #0,%d7
1:      cmpa.l  #0x676,%a6
        bne.s   1f
        bset    #1,%d7
1:      cmpa.l  #0x80000,%a7
        bne.s   1f
        bset    #2,%d7
1:      move.w  %sr,%d0                 | the 68000 allows this in user mode
        btst    #13,%d0
        bne.s   1f
        bset    #3,%d7
1:      cmpi.l  #0x676,4.w
        bne.s   1f
        bset    #4,%d7
1:      move.w  #2,IO_COMMAND(%a1)
        move.l  #BUFFER,IO_DATA(%a1)
        move.l  #FIRST_SECTOR*512,IO_OFFSET(%a1)
        move.l  #SECTORS*512,IO_LENGTH(%a1)
        jsr     LVO_DOIO(%a6)
        lea     BUFFER,%a0
        move.l  #FIRST_SECTOR*512,%d1
        move.w  #SECTORS*128-1,%d2
2:      move.l  %d1,%d0
        eori.l  #0xA5A5A5A5,%d0
        cmp.l   (%a0)+,%d0
        bne.s   3f
        addq.l  #4,%d1
        dbra    %d2,2b
        bset    #5,%d7
3:      move.l  %d7,RESULT.w
        move.l  #DONE_MARK,DONE.w
        move.b  #0xFF,CIAA_DDRB
        lea     bad(%pc),%a0
        cmpi.b  #0x3F,%d7
        bne.s   4f
        lea     ok(%pc),%a0
4:      move.b  (%a0)+,%d0
        beq.s   5f
        move.b  %d0,CIAA_PRB
        bra.s   4b
5:      move.l  #400000,%d0             | a pause of some frames
6:      subq.l  #1,%d0
        bne.s   6b
        jsr     -6(%a6)                 | not provided: the replacement ends tyx
7:      bra.s   7b
ok:     .byte   0x4F, 0x4B, 0x0A, 0x04, 0
bad:    .byte   0x42, 0x41, 0x44, 0x0A, 0x04, 0
        .even
