; Timer interrupts through the boot ROM's pseudo-vector: output compare 2
; fires every 1000 cycles; WAI waits for it, the handler counts and returns
; with RTI. After three, the program waits with interrupts masked.
        .globl  start
        .equ    REGS, 0x1000
        .equ    TOC2, 0x18
        .equ    TMSK1, 0x22
        .equ    TFLG1, 0x23
        .equ    OC2F, 0x40
        .equ    TOC2_PSEUDO_VECTOR, 0x00dc
        .equ    COUNT, 0x0180

        .text
start:  lds     #0x01ff
        ldx     #REGS
        ldaa    #0x7e           ; JMP extended
        staa    TOC2_PSEUDO_VECTOR
        ldd     #handler
        std     TOC2_PSEUDO_VECTOR+1
        clr     COUNT
        ldaa    #OC2F
        staa    TFLG1,x
        staa    TMSK1,x
        cli
again:  wai
        ldaa    COUNT
        cmpa    #3
        blo     again
        sei
        wai

handler:
        ldd     TOC2,x
        addd    #1000
        std     TOC2,x
        ldaa    #OC2F
        staa    TFLG1,x         ; writing 1 clears the flag
        inc     COUNT
        rti
