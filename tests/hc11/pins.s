; The trap and the pins: an illegal opcode whose trap handler steps over it,
; then STOP with S, X and I clear. The IRQ handler counts and returns with
; I set, the XIRQ handler with X set, so each runs once: after the XIRQ,
; STOP with X set only pauses while XIRQ is high (the STOP-continue).
        .globl  start
        .equ    ILLEGAL_PSEUDO_VECTOR, 0x00f7
        .equ    IRQ_PSEUDO_VECTOR, 0x00ee
        .equ    XIRQ_PSEUDO_VECTOR, 0x00f1
        .equ    TRAPS, 0x0180
        .equ    IRQS, 0x0181
        .equ    XIRQS, 0x0182

        .text
start:  lds     #0x01ff
        ldaa    #0x7e           ; JMP extended
        staa    ILLEGAL_PSEUDO_VECTOR
        staa    IRQ_PSEUDO_VECTOR
        staa    XIRQ_PSEUDO_VECTOR
        ldd     #trap
        std     ILLEGAL_PSEUDO_VECTOR+1
        ldd     #irq
        std     IRQ_PSEUDO_VECTOR+1
        ldd     #xirq
        std     XIRQ_PSEUDO_VECTOR+1
        clr     TRAPS
        clr     IRQS
        clr     XIRQS
        .byte   0x41            ; an illegal opcode
        clra
        tap                     ; S, X and I clear
again:  stop
        bra     again

trap:   tsx
        ldd     7,x             ; the stacked return address: the opcode's
        addd    #1
        std     7,x
        inc     TRAPS
        rti

irq:    tsx
        ldaa    0,x
        oraa    #0x10           ; return with I set
        staa    0,x
        inc     IRQS
        rti

xirq:   tsx
        ldaa    0,x
        oraa    #0x40           ; return with X set
        staa    0,x
        inc     XIRQS
        rti
