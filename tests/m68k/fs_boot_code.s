| The file-system boot code that emit_filesys_boot_code (expansion/fs_boot.cpp)
| writes into the emulator ROM at 0xF00004, as assembler source. The test
| links it at 0x1000 and compares the raw bytes with the ROM byte for byte,
| so this file fixes every encoding of the C++ table: offset 0 here is
| 0xF00004 there. Only PC-relative references and literal absolute
| addresses are used, and every routine starts at its reference address
| (.org checks it; the gaps are NOPs in both places).
        .set    EXEC_BASE, 4
        .set    BOARD_LONG, 0xF0FFFC            | board base + 0x2000
        .set    STORE_STARTUP, 0xF0FF20
        .set    DOS_NODE_PARAMS, 0xF0FF28
        .set    PACKET_TRAP, 0xF0FF30
        .set    STARTUP_TRAP, 0xF0FF40
        .set    EXTER_HELPER, 0xF0FF50
        .set    CHIP_SIZE, 0xF0FF80
        .set    HANDLER_SEGMENT_BPTR, 0xF00008 >> 2

        | exec
        .set    FindResident, -96
        .set    AddIntServer, -168
        .set    AllocMem, -198
        .set    FreeMem, -210
        .set    Enqueue, -270
        .set    FindTask, -294
        .set    PutMsg, -366
        .set    GetMsg, -372
        .set    WaitPort, -384
        .set    CloseLibrary, -414
        .set    OpenLibrary, -552
        .set    AddMemList, -618
        | expansion
        .set    MakeDosNode, -144
        .set    AddDosNode, -150

        .set    MEMF_PUBLIC, 1
        .set    MEMF_PUBLIC_CLEAR, 0x10001
        .set    PACKET_SIZE, 88
        .set    HANDLER_BLOCK_SIZE, 157
        .set    LOCK_BLOCK_SIZE, 24
        .set    CONFIG_DEV, 0x104                | from the board long: parameter block + 4
        .set    MOUNT_COUNT, 0x10C
        .set    MOUNT_LIST, 0x4A                 | in ExpansionBase
        .set    PR_MSGPORT, 0x5C

        .text
start:
        .long   16                      | 0xF00004: the segment's length word
seglist:
        .long   0                       | 0xF00008: next segment (none)
        bra.w   handler                 | 0xF0000C
        .long   mount_one - seglist - 4
        .long   mount - seglist - 4
        .long   exter_server - seglist - 4
        .long   boot - seglist - 4

| Boot routine (BootPoint): start DOS through its resident's init code.
        .org    0xF00020 - 0xF00004
boot:
        movea.l EXEC_BASE.w,%a6
        lea     dos_name(%pc),%a1
        jsr     FindResident(%a6)
        movea.l %d0,%a0
        movea.l 22(%a0),%a0             | rt_Init
        jmp     (%a0)                   | its return is ours

| EXTER interrupt server: post the notification message of every unit the
| host names. D0 = 0 and Z set: not ours.
        .org    0xF00034 - 0xF00004
exter_server:
        move.l  %a2,-(%sp)
        moveq   #0,%d0
        jsr     EXTER_HELPER            | anything to do?
        tst.l   %d0
        beq.s   1f
        movea.l EXEC_BASE.w,%a6
2:      moveq   #2,%d0
        jsr     EXTER_HELPER            | next handler port
        tst.l   %d0
        beq.s   3f
        movea.l %d0,%a2
        moveq   #3,%d0
        jsr     EXTER_HELPER            | its notification message
        movea.l %a2,%a0
        movea.l %d0,%a1
        jsr     PutMsg(%a6)
        bra.s   2b
3:      moveq   #4,%d0
        jsr     EXTER_HELPER
        moveq   #1,%d0
1:      movea.l (%sp)+,%a2
        tst.l   %d0
        rts
        nop

| Mount routine, the init routine of tyxhf.device (D0 the device, returned).
        .org    0xF00078 - 0xF00004
mount:
        movem.l %d0-%d7/%a0-%a6,-(%sp)
        movea.l EXEC_BASE.w,%a6
        movea.l BOARD_LONG,%a5
        lea     expansion_name(%pc),%a1
        moveq   #36,%d0
        moveq   #0,%d5
        jsr     OpenLibrary(%a6)
        tst.l   %d0
        bne.s   1f
        lea     expansion_name(%pc),%a1
        moveq   #0,%d0
        moveq   #1,%d5                  | an older system: no hardfiles
        jsr     OpenLibrary(%a6)
1:      movea.l %d0,%a4
        tst.l   %d0
        beq.s   5f                      | no expansion library: nothing to mount
        moveq   #PACKET_SIZE,%d0
        moveq   #MEMF_PUBLIC,%d1
        jsr     AllocMem(%a6)
        tst.l   %d0
        beq.s   4f
        movea.l %d0,%a0
        movea.l %a5,%a1
        movea.l %d0,%a2
        moveq   #PACKET_SIZE/4-1,%d1
2:      move.l  (%a1)+,(%a2)+
        dbra    %d1,2b
        moveq   #0,%d6
        moveq   #1,%d7                  | with boot nodes
        bra.s   3f
6:      bsr.s   mount_one
        addq.l  #1,%d6
3:      cmp.l   MOUNT_COUNT(%a5),%d6
        bcs.s   6b
        movea.l %a0,%a1
        moveq   #PACKET_SIZE,%d0
        jsr     FreeMem(%a6)            | MakeDosNode has copied what it needs
4:      movea.l %a4,%a1
        jsr     CloseLibrary(%a6)
5:      bsr.s   install_server
        jsr     CHIP_SIZE
        sub.l   #0x200000,%d0
        bls.s   7f                      | no chip RAM above 2 MB
        moveq   #3,%d1                  | MEMF_PUBLIC | MEMF_CHIP
        moveq   #-10,%d2
        lea     0x200000,%a0
        suba.l  %a1,%a1
        jsr     AddMemList(%a6)
7:      movem.l (%sp)+,%d0-%d7/%a0-%a6
        rts
        nop

| The EXTER server's Interrupt record (A6 ExecBase).
        .org    0xF00108 - 0xF00004
install_server:
        moveq   #26,%d0
        move.l  #MEMF_PUBLIC_CLEAR,%d1
        jsr     AllocMem(%a6)
        movea.l %d0,%a1
        tst.l   %d0
        beq.s   1f
        lea     server_name(%pc),%a0
        move.l  %a0,10(%a1)             | ln_Name
        lea     exter_server(%pc),%a0
        move.l  %a0,14(%a1)             | is_Data
        move.l  %a0,18(%a1)             | is_Code
        moveq   #13,%d0                 | INTB_EXTER
        jsr     AddIntServer(%a6)
1:      rts
        nop

| Mount entry D6: A0 packet, D7 boot-node flag, D5 older-system flag,
| A4 ExpansionBase, A6 ExecBase. Keeps A0; changes D0, D1, D3, A1, A3, A5.
        .org    0xF00138 - 0xF00004
mount_one:
        move.l  %a0,-(%sp)
        movea.l BOARD_LONG,%a5
        jsr     DOS_NODE_PARAMS         | D0 = 1 for a hardfile
        move.l  %d0,%d3
        and.l   %d5,%d0
        bne.s   9f                      | a hardfile on an older system
        exg     %a4,%a6
        jsr     MakeDosNode(%a6)
        exg     %a4,%a6
        movea.l %d0,%a3
        tst.l   %d0
        beq.s   9f
        jsr     STORE_STARTUP
        moveq   #0,%d0
        move.l  %d0,8(%a3)              | dn_Task
        move.l  %d0,16(%a3)             | dn_Handler
        tst.l   %d3
        bne.s   1f
        move.l  #4000,20(%a3)           | dn_StackSize
        moveq   #-1,%d0
        move.l  %d0,36(%a3)             | dn_GlobalVec
        move.l  #HANDLER_SEGMENT_BPTR,%d0
1:      move.l  %d0,32(%a3)             | dn_SegList
        tst.l   %d7
        beq.s   2f
        moveq   #20,%d0
        move.l  #MEMF_PUBLIC_CLEAR,%d1
        jsr     AllocMem(%a6)
        movea.l %d0,%a1
        tst.l   %d0
        beq.s   9f
        move.w  #0x10FF,%d0             | ln_Type boot node, ln_Pri -1 ...
        sub.b   %d6,%d0                 | ... - index
        move.w  %d0,8(%a1)
        move.l  CONFIG_DEV(%a5),10(%a1) | ln_Name: the ConfigDev
        move.l  %a3,16(%a1)             | bn_DeviceNode
        lea     MOUNT_LIST(%a4),%a0
        jsr     Enqueue(%a6)
        bra.s   9f
2:      moveq   #-1,%d0                 | boot priority
        moveq   #0,%d1
        movea.l %a3,%a0
        exg     %a4,%a6
        jsr     AddDosNode(%a6)
        exg     %a4,%a6
9:      movea.l (%sp)+,%a0
        rts
        nop

| Handler process, entered from the segment at 0xF0000C.
| A2 DOSBase, A3 handler block, A4 message, D3 its packet, A5 own port,
| D4 the block's size, D5 packets with the host, D6 pool counts. A
| deferred message's second long is its mark: 0 with the host, negative
| done, 1 held back (not handed over yet).
        .org    0xF001CE - 0xF00004
handler:
        movea.l EXEC_BASE.w,%a6
        suba.l  %a1,%a1
        jsr     FindTask(%a6)
        movea.l %d0,%a5
        lea     PR_MSGPORT(%a5),%a5
        lea     dos_name(%pc),%a1
        moveq   #0,%d0
        jsr     OpenLibrary(%a6)
        movea.l %d0,%a2
        move.l  #HANDLER_BLOCK_SIZE,%d4
        move.l  %d4,%d0
        move.l  #MEMF_PUBLIC_CLEAR,%d1
        jsr     AllocMem(%a6)
        movea.l %d0,%a3
        moveq   #0,%d5
        moveq   #0,%d6
        bsr.s   next_message            | the startup packet
        moveq   #0,%d0
        jsr     STARTUP_TRAP
        move.l  %d0,%d7
        bsr.w   reply
        tst.l   %d7
        beq.s   loop
        movea.l %a3,%a1                 | refused: the process ends
        move.l  %d4,%d0
        jsr     FreeMem(%a6)
        movea.l %a2,%a1
        jsr     CloseLibrary(%a6)
        rts
next_message:                           | A4 = the next message, D3 = its packet (flags)
        movea.l %a5,%a0
        jsr     WaitPort(%a6)
        movea.l %a5,%a0
        jsr     GetMsg(%a6)
        movea.l %d0,%a4
        move.l  10(%a4),%d3
        rts
loop:
        bsr.s   next_message
        bne.s   packet
        moveq   #1,%d0                  | the notification message
        jsr     EXTER_HELPER
        lea     4(%a3),%a1              | A1: the link to the current message
walk:
        move.l  (%a1),%d0
        beq.s   loop
        movea.l %d0,%a0
        move.l  4(%a0),%d0              | the mark
        beq.s   keep                    | 0: still with the host
        move.l  (%a0),(%a1)             | unlink it
        move.l  %a1,-(%sp)
        tst.l   %d0
        bpl.s   again
        move.l  10(%a0),%d3             | done: reply it
        bsr.s   reply
        subq.l  #1,%d5
        bra.s   1f
again:
        movea.l %a0,%a1                 | held back: to the own port again,
        movea.l %a5,%a0                 | where the loop takes it up anew
        jsr     PutMsg(%a6)
1:      movea.l (%sp)+,%a1
        bra.s   walk
keep:
        movea.l %a0,%a1
        bra.s   walk
packet:
        moveq   #20,%d0
        cmp.l   %d0,%d5
        blt.s   pass
        moveq   #1,%d0                  | too many with the host: hold back
        move.l  %d0,4(%a4)
        bra.s   defer
pass:
        bsr.s   lock_pool
        jsr     PACKET_TRAP
        tst.l   %d0
        bne.s   later
        bsr.s   reply
        bra.s   loop
later:
        addq.l  #1,%d5
defer:
        move.l  4(%a3),(%a4)
        move.l  %a4,4(%a3)
        bra.s   loop

| Reply the packet D3 to its sender, naming the own port A5 as its port.
        .org    0xF002A2 - 0xF00004
reply:
        movea.l %d3,%a1
        move.l  (%a1)+,%d0              | dp_Link, the message
        movea.l (%a1),%a0               | dp_Port, the reply port
        move.l  %a5,(%a1)
        movea.l %d0,%a1
        jmp     PutMsg(%a6)

| Keep 3 to 6 lock blocks on the free list at (A3).
        .org    0xF002B0 - 0xF00004
lock_pool:
        move.l  %d2,-(%sp)
        moveq   #0,%d2
        movea.l %a3,%a0
1:      move.l  (%a0),%d0               | count them
        beq.s   2f
        movea.l %d0,%a0
        addq.l  #1,%d2
        bra.s   1b
2:      subq.l  #3,%d2
        bpl.s   4f
3:      moveq   #LOCK_BLOCK_SIZE,%d0    | fewer than 3: add blocks
        moveq   #MEMF_PUBLIC,%d1
        jsr     AllocMem(%a6)
        tst.l   %d0
        beq.s   9f
        movea.l %d0,%a0
        move.l  (%a3),(%a0)
        move.l  %a0,(%a3)
        addq.w  #1,%d6
        addq.l  #1,%d2
        bmi.s   3b
        bra.s   9f
4:      subq.l  #4,%d2
        bmi.s   9f                      | fewer than 7: keep them
        movea.l (%a3),%a0
        movea.l (%a0),%a0
        movea.l (%a0),%a0               | the third block
5:      move.l  (%a0),%d0               | free all after it
        beq.s   9f
        movea.l %d0,%a1
        move.l  (%a1),(%a0)
        move.l  %a0,-(%sp)
        moveq   #LOCK_BLOCK_SIZE,%d0
        jsr     FreeMem(%a6)
        movea.l (%sp)+,%a0
        add.l   #0x10000,%d6
        bra.s   5b
9:      move.l  (%sp)+,%d2
        rts
        nop
        nop
        nop

        .org    0xF0030C - 0xF00004
server_name:
        .asciz  "TYX filesystem"
dos_name:
        .asciz  "dos.library"
expansion_name:
        .asciz  "expansion.library"
        .byte   0
end:
        .org    0xF0033A - 0xF00004
