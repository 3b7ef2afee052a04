; Boot program for the emulated chip: sets the SCI to 9600 baud, then
; answers every character it receives with that character plus one.
        .equ    REGS, 0x1000
        .equ    BAUD, 0x2b
        .equ    SCCR2, 0x2d
        .equ    SCSR, 0x2e
        .equ    SCDR, 0x2f
        .equ    RDRF, 0x20
        .equ    TDRE, 0x80

        .text
        .globl  start
start:  lds     #0x01ff
        ldx     #REGS
        ldaa    #0x30           ; SCP = 3, SCR = 0: 9600 baud at E = 2 MHz
        staa    BAUD,x
        ldaa    #0x0c           ; TE, RE
        staa    SCCR2,x
loop:   brclr   SCSR,x #RDRF loop
        ldaa    SCDR,x
        inca
        bsr     send
        bra     loop

send:   brclr   SCSR,x #TDRE send
        staa    SCDR,x
        rts
