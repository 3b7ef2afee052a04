; A recursive subroutine on the stack: 5! by MUL, then its decimal digits
; by IDIV into a buffer that ends at $0190.
        .globl  start
        .equ    RESULT, 0x0180
        .equ    FIRST_DIGIT, 0x0182
        .equ    BUFFER_END, 0x0190

        .text
start:  lds     #0x01ff
        ldaa    #5
        bsr     fact
        std     RESULT
        ldy     #BUFFER_END
digits: ldx     #10
        idiv                    ; X = D / 10, D = D % 10
        addb    #'0'
        dey
        stab    0,y
        xgdx
        cpd     #0
        bne     digits
        sty     FIRST_DIGIT
        sei
        wai

; A = n (1 to 5); returns D = n!
fact:   cmpa    #1
        bhi     recurse
        ldd     #1
        rts
recurse:
        psha
        deca
        bsr     fact            ; D = (n-1)!, below 256: in B
        pula
        mul                     ; D = n * (n-1)!
        rts
