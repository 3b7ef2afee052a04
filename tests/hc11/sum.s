; Sums a table of words into D (ADDD, X as the pointer), then counts the
; words above 5000 (Y as the pointer, CPD and a signed branch).
        .globl  start
        .equ    SUM, 0x0180
        .equ    COUNT, 0x0182

        .text
start:  lds     #0x01ff
        ldx     #table
        ldd     #0
sum:    addd    0,x
        inx
        inx
        cpx     #table_end
        bne     sum
        std     SUM

        clr     COUNT
        ldy     #table
count:  ldd     0,y
        cpd     #5000
        ble     small
        inc     COUNT
small:  iny
        iny
        cpy     #table_end
        blo     count
        sei
        wai

table:  .word   1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000
table_end:
