| The idle machine of idle_stop_rom with all four CIA timers running
| continuously (no CIA interrupt enabled), each with a period of about one
| PAL frame (14187 E-clock ticks make 50 Hz) as a system timer would use:
| the cost of the timers' events against the same machine without them.
        .include "chipset_rom.inc"
        .include "idle_copper.inc"
        .set    CIAA, 0xBFE001
        .set    CIAB, 0xBFD000
        .set    TALO, 0x400
        .set    TAHI, 0x500
        .set    TBLO, 0x600
        .set    TBHI, 0x700
        .set    CRA, 0xE00
        .set    CRB, 0xF00
        .set    START_LOAD, 0x11        | START and LOAD, continuous, E-clock ticks
idle:
        lea     CIAA,%a0
        move.b  #0x6B,TALO(%a0)         | CIA-A timer A: 14187
        move.b  #0x37,TAHI(%a0)
        move.b  #0xB0,TBLO(%a0)         | CIA-A timer B: 14000
        move.b  #0x36,TBHI(%a0)
        move.b  #START_LOAD,CRA(%a0)
        move.b  #START_LOAD,CRB(%a0)
        lea     CIAB,%a0
        move.b  #0xC8,TALO(%a0)         | CIA-B timer A: 13000
        move.b  #0x32,TAHI(%a0)
        move.b  #0xA4,TBLO(%a0)         | CIA-B timer B: 14500
        move.b  #0x38,TBHI(%a0)
        move.b  #START_LOAD,CRA(%a0)
        move.b  #START_LOAD,CRB(%a0)
sleep:
        stop    #0x2000
        bra.s   sleep
