; EEPROM programming by the PPROG sequence with a 10 ms delay timed by
; output compare 1. EEPROM (its first address) is set when assembling.
;   EEPROM+$40  programmed while BPROT still protects it: stays $FF
;   EEPROM+0    erased, then programmed with $A5
;   EEPROM+2    programmed with $F0, then $0F without erasing: $00
;   EEPROM+1    programmed with a 1 ms delay only: stays $FF
;   $0180       read from EEPROM+0 while EELAT is set: the old data, $A5
;   $8000       "Ok" written to external RAM
        .globl  start
        .equ    REGS, 0x1000
        .equ    TCNT, 0x0e
        .equ    TOC1, 0x16
        .equ    TFLG1, 0x23
        .equ    BPROT, 0x35
        .equ    PPROG, 0x3b
        .equ    EELAT, 0x02
        .equ    EEPGM, 0x01
        .equ    ERASE_BYTE, 0x14        ; BYTE | ERASE
        .equ    TEN_MS, 20000           ; E cycles at 2 MHz
        .equ    RESULT, 0x0180

        .text
start:  lds     #0x01ff
        ldx     #REGS
        ldy     #EEPROM+0x40
        ldab    #0x5a
        bsr     program
        clr     BPROT,x

        ldy     #EEPROM
        bsr     erase
        ldab    #0xa5
        bsr     program

        ldy     #EEPROM+2
        ldab    #0xf0
        bsr     program
        ldab    #0x0f
        bsr     program

        ldy     #EEPROM+1
        ldaa    #EELAT
        staa    PPROG,x
        clr     0,y
        ldaa    #EELAT|EEPGM
        staa    PPROG,x
        ldd     #TEN_MS/10
        bsr     delay
        clr     PPROG,x

        ldy     #EEPROM
        ldaa    #EELAT
        staa    PPROG,x
        clr     0,y
        ldaa    0,y
        staa    RESULT
        clr     PPROG,x

        ldd     #0x4f6b                 ; "Ok"
        std     0x8000
        sei
        wai

; Programs B into (Y).
program:
        ldaa    #EELAT
        staa    PPROG,x
        stab    0,y
        ldaa    #EELAT|EEPGM
        staa    PPROG,x
        ldd     #TEN_MS
        bsr     delay
        clr     PPROG,x
        rts

; Erases the byte at (Y).
erase:  ldaa    #ERASE_BYTE|EELAT
        staa    PPROG,x
        staa    0,y
        ldaa    #ERASE_BYTE|EELAT|EEPGM
        staa    PPROG,x
        ldd     #TEN_MS
        bsr     delay
        clr     PPROG,x
        rts

; Waits D E-clock cycles (output compare 1).
delay:  addd    TCNT,x
        std     TOC1,x
        ldaa    #0x80
        staa    TFLG1,x
delay1: brclr   TFLG1,x #0x80 delay1
        rts
