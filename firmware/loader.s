; Varnel target loader for the 68HC11, started by the boot ROM at $0000.
;
; It talks to the host at the loader speed and serves these commands, each
; started by a carriage return and a command letter:
;   L  take S-record text and write every S1 record's data to memory
;   V  take the same text and answer each data digit with the digit that
;      memory holds, so the host sees a difference as a differing echo
;   R  (READ_GO) take a first and a last address, 4 hex digits each, and
;      send that memory back as S1 records and an S9 record
;   G  (READ_GO) take an address, 4 hex digits, and call the program there
; Every character received gets exactly one character back: the host sends
; its next character only when that reply has arrived. A character that
; cannot be part of S-record text is answered '?', and so is a refused
; record's last digit: docs/firmware.md has the whole exchange.
;
; Assembly-time settings (m68hc11-as --defsym NAME=VALUE):
;   CHIP_F1   1 for the MC68HC11F1 (1 KB RAM, EEPROM $FE00, 96 registers);
;             0 (default) for the MC68HC11E9 (512 B RAM, EEPROM $B600)
;   XTAL      crystal frequency in Hz (default 8000000); E clock = XTAL/4
;   SPEED     loader speed in baud (default 9600)
;   EE_MS     EEPROM erase/program time in ms (default 10, or 20 when the
;             E clock is below 2 MHz; below 1 MHz the chip wants its RC clock
;             for the charge pump, OPTION's CSEL, which the loader leaves off)
;   EE_LO     first EEPROM address (default $B600 or $FE00, 512 bytes)
;   BUFLEN    longest S1 data part that is taken, in bytes (default 32 on
;             the E9, whose RAM holds little more than the loader; 252 on
;             the F1, the most an S1 record can hold)
;   READ_GO   1 (default on the F1) serves R and G; 0 (default on the E9,
;             whose RAM has no room for them) answers their letters '?'
;   EXPANDED  1 switches the chip to its expanded bus (special test mode),
;             so records outside RAM, EEPROM and registers reach the
;             board's external memory; 0 (default) stays single-chip
;   RAMSIZE   on-chip RAM size: given to the linker, which checks that
;             code, buffer and stack fit

        .ifndef CHIP_F1
        .set    CHIP_F1, 0
        .endif
        .ifndef XTAL
        .set    XTAL, 8000000
        .endif
        .ifndef SPEED
        .set    SPEED, 9600
        .endif
        .ifndef EE_MS
        .if     XTAL < 8000000
        .set    EE_MS, 20               ; E clock below 2 MHz: the charge pump is slower
        .else
        .set    EE_MS, 10
        .endif
        .endif
        .ifndef EXPANDED
        .set    EXPANDED, 0
        .endif
        .if CHIP_F1
        .ifndef EE_LO
        .set    EE_LO, 0xFE00
        .endif
        .ifndef BUFLEN
        .set    BUFLEN, 252
        .endif
        .ifndef READ_GO
        .set    READ_GO, 1
        .endif
        .else
        .ifndef EE_LO
        .set    EE_LO, 0xB600
        .endif
        .ifndef BUFLEN
        .set    BUFLEN, 32
        .endif
        .ifndef READ_GO
        .set    READ_GO, 0
        .endif
        .endif
        .set    EE_HI, EE_LO + 0x1FF
        .if BUFLEN > 252
        .error  "BUFLEN above 252: an S1 record holds at most 252 data bytes"
        .endif

; ---- Registers (block at $1000 after reset)
        .set    REGS,   0x1000
        .set    BPROT,  REGS + 0x35     ; EEPROM block protect (E9, F1)
        .set    PPROG,  REGS + 0x3B     ; EEPROM programming control
        .set    HPRIO,  REGS + 0x3C     ; mode bits
        .set    BAUD,   REGS + 0x2B
        .set    SCCR1,  REGS + 0x2C
        .set    SCCR2,  REGS + 0x2D
        .set    SCSR,   REGS + 0x2E
        .set    SCDR,   REGS + 0x2F

        .set    SCSR_TC,   0x40
        .set    SCSR_RDRF, 0x20
        .set    HPRIO_RBOOT, 0x80
        .set    HPRIO_MDA, 0x20
        .set    PP_BYTE_ERASE, 0x16     ; BYTE | ERASE | EELAT
        .set    PP_PROGRAM, 0x02        ; EELAT
        .set    PP_EPGM, 0x01           ; charge pump on

; ---- Characters
        .set    CH_CR, 13
        .set    CH_LF, 10
        .set    CH_EOF, 0x1A            ; Ctrl+Z, the DOS end of file some assemblers append
        .set    CH_0, 0x30
        .set    CH_9, 0x39
        .set    CH_A, 0x41
        .set    CH_a, 0x61
        .set    CH_G, 0x47
        .set    CH_L, 0x4C
        .set    CH_R, 0x52
        .set    CH_S, 0x53
        .set    CH_1, 0x31
        .set    CH_V, 0x56
        .set    CH_Q, 0x3F              ; '?': the reply that flags a refused record
        .set    UPPER, 0xDF             ; clears the lowercase bit of a letter
        .set    RECLEN, 16              ; data bytes in each record R sends

; ---- SCI speed: the first prescaler/divider pair within 3 % of SPEED.
; Rate = XTAL / (64 * prescaler * 2^divider); prescalers 1, 3, 4, 13.
        .set    PRE0, 1
        .set    PRE1, 3
        .set    PRE2, 4
        .set    PRE3, 13
        .set    BAUDVAL, -1
        .irp    scp, 0, 1, 2, 3
        .irp    scr, 0, 1, 2, 3, 4, 5, 6, 7
        .if     BAUDVAL < 0
        .set    rate_, XTAL / ((64 * PRE\scp) << \scr)
        .if     (rate_ * 100 >= SPEED * 97) && (rate_ * 100 <= SPEED * 103)
        .set    BAUDVAL, (\scp << 4) | \scr
        .endif
        .endif
        .endr
        .endr
        .if     BAUDVAL < 0
        .error  "no SCI setting gives SPEED with this XTAL"
        .endif

; ---- Waiting for the spare byte: two characters at the boot speed (E/1664
; baud with the $FF start, whatever the crystal: 16640 E cycles a
; character), in passes of 15 E cycles.
        .set    BOOT_WAIT, 2 * 16640 / 15

; ---- EEPROM delay: the loop below takes 7 E cycles a pass.
        .set    EE_LOOPS, (XTAL * EE_MS / 4000 + 6) / 7
        .if     EE_LOOPS > 65535
        .error  "EE_MS too long for the delay loop"
        .endif

; ---- Variables: in the direct page, right after the first jump, so each
; access takes two bytes. They are part of the image (as zeros).
        .set    VARS, 3
        .set    mode,     VARS + 0      ; 0 load, else verify
        .set    active,   VARS + 1      ; L or V runs (its letter): 'S' starts a
                                        ; record; bit 7 set: none runs
        .set    rtype,    VARS + 2      ; record type digit
        .set    cnt,      VARS + 3      ; bytes of the record still to come
        .set    sum,      VARS + 4
        .set    bad,      VARS + 5      ; the record is refused
        .set    store,    VARS + 6      ; its data goes to the buffer
        .set    vshow,    VARS + 7      ; digits are answered with memory's
        .set    tmp,      VARS + 8      ; getbyte's first digit
        .set    etmp,     VARS + 9      ; wrbyte's data
        .set    nbytes,   VARS + 10     ; data bytes of the record
        .set    addr,     VARS + 11     ; 2 bytes: load address; R's next, G's address
        .set    rend,     VARS + 13     ; 2 bytes: R's last address (only with READ_GO)
        .set    dptr,     VARS + 13 + 2 * READ_GO ; 2 bytes: buffer (load) or memory (verify) position
        .set    NVARS, 15 + 2 * READ_GO

        .sect   .text
        .globl  _start
_start:
        jmp     init
        .byte   0, 0x80                 ; mode, active: no command runs yet
        .skip   NVARS - 2

; The subroutines come first: below $100 a JSR takes two bytes (jsr *name).

; getc: next received character in A.
getc:
        ldaa    SCSR
        bita    #SCSR_RDRF
        beq     getc
        ldaa    SCDR
        rts

; wrbyte: A to the address in X (X and Y kept). An EEPROM byte is erased
; first when a bit must go from 0 to 1, and programmed unless it is to be
; $FF; a byte that holds the value already is left alone.
wrbyte:
        cpx     #EE_LO
        blo     3f
        cpx     #EE_HI
        bhi     3f
        cmpa    0,x
        beq     2f
        staa    *etmp
        ldab    0,x
        comb
        andb    *etmp
        beq     1f                      ; only 1 -> 0 changes: programming will do
        ldab    #PP_BYTE_ERASE
        bsr     ee_op
        cmpa    #0xFF
        beq     2f
1:      ldab    #PP_PROGRAM
ee_op:
        ; PPROG = B latches the address and data written next; then the
        ; charge pump runs for EE_MS and PPROG goes back to normal reads.
        stab    PPROG
        staa    0,x
        orab    #PP_EPGM
        stab    PPROG
        pshy
        ldy     #EE_LOOPS
4:      dey
        bne     4b
        puly
        clr     PPROG
2:      rts
3:      staa    0,x                     ; RAM, or the external bus
        rts

; getdig: one received hex digit -> A (0..15), the character in B. Any
; other character gives the record up (bad_char).
getdig:
        bsr     getc
        tab
        cmpa    #CH_a
        blo     1f
        suba    #0x20                   ; lowercase digits
1:      suba    #CH_0
        blo     bad_char
        cmpa    #9
        bls     2f
        suba    #CH_A - CH_0 - 10
        cmpa    #10
        blo     bad_char
        cmpa    #15
        bhi     bad_char
2:      rts

; getbyte: two hex digits -> A, added to sum, cnt counted down. Each
; digit is answered (see say). The second digit of the byte that brings
; cnt to 0 is left for the caller to answer: it is in B.
getbyte:
        bsr     getdig
        psha
        ldx     *dptr
        ldaa    0,x
        lsra
        lsra
        lsra
        lsra
        bsr     say
        pula
        lsla
        lsla
        lsla
        lsla
        staa    *tmp
        bsr     getdig
        oraa    *tmp
        staa    *tmp
        adda    *sum
        staa    *sum
        dec     cnt
        beq     1f
        ldx     *dptr
        ldaa    0,x
        anda    #0x0F
        bsr     say
1:      ldaa    *tmp
        rts

        .if READ_GO
; puthex: send A as two upper-case hex digits and add it to sum. B must
; hold a character below 'a' (any digit sent leaves one there).
puthex:
        psha
        adda    *sum
        staa    *sum
        pula
        psha
        lsra
        lsra
        lsra
        lsra
        bsr     sayhex
        pula
        anda    #0x0F
        bra     sayhex
        .endif

; say: answer the received digit B as it is or, while vshow, with
; memory's digit A; lowercase when the digit received was, so that a
; lowercase file verifies. dptr points at the buffer, or at memory that a
; verify has checked, so getbyte's read never touches a register.
say:
        brclr   *vshow, #0xFF, 1f
sayhex:
        adda    #CH_0
        cmpa    #CH_9
        bls     2f
        adda    #CH_A - CH_0 - 10
        cmpb    #CH_a
        blo     2f
        adda    #0x20
2:      tab
1:      tba
        ; on into putc

; putc: send A (A and B kept).
putc:
        tst     SCSR                    ; TDRE is bit 7
        bpl     putc
        staa    SCDR
        rts

; A character that is not a hex digit inside a record (or a count too
; small for an address and a checksum): nothing of the record is
; written, and the character is answered '?'. A CR still counts as one, so
; a host that gave up in mid-record (Cancel) can start its next command.
bad_char:
        lds     #stack_top
        ldaa    #CH_Q
        bsr     putc
        cmpb    #CH_CR
        bne     main
        bra     got_cr_answered


; ---- Command level. CR then a command letter starts a command, also
; between the records of one (a host that starts again is never taken for
; text); while L or V runs, 'S' starts a record. Line ends and Ctrl+Z are
; echoed; anything else cannot be S-record text and is answered '?'.
got_cr:
        jsr     *putc
got_cr_answered:
        jsr     *getc
        tab
        andb    #UPPER
        cmpb    #CH_L
        beq     1f
        cmpb    #CH_V
        .if READ_GO
        beq     1f
        cmpb    #CH_R
        beq     rg_jump
        cmpb    #CH_G
        beq     rg_jump
        .endif
        bne     take
1:      jsr     *putc
        staa    *active                 ; the letter: below $80
        subb    #CH_L
        stab    *mode                   ; 0 for L
main:
        jsr     *getc
take:
        cmpa    #CH_CR
        beq     got_cr
        cmpa    #CH_LF
        beq     echo
        cmpa    #CH_EOF
        beq     echo
        tab
        andb    #UPPER
        cmpb    #CH_S
        bne     not_text
        ldab    *active
        bpl     1f
not_text:
        ldaa    #CH_Q
echo:
        jsr     *putc
        bra     main
        .if READ_GO
rg_jump:
        jmp     rg_cmd
        .endif
1:      jsr     *putc
        ; on into record

; ---- One record, after its 'S' has been answered.
; Layout: type digit, count byte, then count bytes: address (2 bytes in
; S0, S1, S5, S9), data, checksum (ones' complement of the sum of count,
; address and data). A record is refused (nothing written, its last digit
; answered '?') when its checksum is wrong, its type is not S0/S1/S5/S9,
; its data is longer than the buffer, or it would write over the loader
; or the register page $1000-$10FF. The data waits in the buffer until
; the checksum is known.
record:
        clra
        clrb
        std     *sum                    ; and bad
        std     *store                  ; and vshow
        ldx     #buffer
        stx     *dptr
        jsr     *getdig                 ; type digit, answered as it is
        staa    *rtype
        tba
        jsr     *putc
        ldaa    #1                      ; the count's second digit is answered below
        staa    *cnt
        jsr     *getbyte
        staa    *cnt
        cmpa    #3                      ; each type we take has address and checksum
        blo     bad_char
        tba
        jsr     *putc
        jsr     *getbyte
        staa    *addr
        jsr     *getbyte
        staa    *addr + 1
        ldab    *cnt
        decb
        stab    *nbytes                 ; data bytes (S0, S5, S9: not used)
        ldaa    *rtype
        beq     rec_data                ; S0 header
        cmpa    #5
        beq     rec_data                ; S5 record count
        cmpa    #9
        beq     rec_data                ; S9 end
        cmpa    #1
        beq     rec_s1
refuse:
        inc     bad
        bra     rec_data
rec_s1:
        tstb
        beq     rec_data                ; no data: nothing to write
        cmpb    #BUFLEN
        bhi     refuse
        decb                            ; D = last address = addr + n - 1
        clra
        addd    *addr
        bcs     refuse                  ; runs past $FFFF
        cmpa    #REGS >> 8
        beq     refuse                  ; ends in the register page
        ldx     *addr
        cpx     #loader_end
        blo     refuse                  ; the loader, its buffer and stack
        ldaa    *addr
        cmpa    #REGS >> 8
        beq     refuse                  ; starts in the register page
        ldaa    *mode
        bne     1f
        inc     store                   ; load: into the buffer first
        bra     rec_data
1:      inc     vshow                   ; verify: answer with memory
        stx     *dptr

rec_data:
        ldaa    *cnt
        deca
        beq     rec_sum
        jsr     *getbyte
        ldx     *dptr
        ldab    *store
        beq     1f
        staa    0,x
1:      inx
        stx     *dptr
        bra     rec_data

rec_sum:
        clr     vshow
        jsr     *getbyte                 ; checksum; B = its last digit, not yet answered
        ldaa    *sum
        inca                            ; the sum of all bytes is $FF when right
        bne     reject
        ldaa    *bad
        bne     reject
        ldaa    *store
        beq     answer
        ; Accepted: write it now; the answer to its last digit waits until
        ; all of it is written, so an echo-paced host never outruns an
        ; EEPROM write.
        pshb
        ldy     #buffer
        ldx     *addr
1:      ldaa    0,y
        jsr     *wrbyte
        inx
        iny
        dec     nbytes
        bne     1b
        pulb
answer:
        tba
        bra     1f
reject:
        ldaa    #CH_Q                   ; the last digit of a refused record
1:      jsr     *putc
        ldaa    *rtype
        suba    #7                      ; S7, S8, S9 end the command
        cmpa    #9 - 7
        bhi     2f
        bset    *active, #0x80          ; the command has ended
2:      jmp     main

        .if READ_GO
; ---- R and G, after the letter: 4 or 2 address bytes as hex digits, each
; answered as it is; the last digit's answer is the command's.
rg_cmd:
        jsr     *putc
        bset    *active, #0x80          ; no L or V runs any more
        stab    *rtype                  ; the letter, upper case
        clr     vshow                   ; the digits are answered as they are
        ldaa    #2
        cmpb    #CH_G
        beq     1f
        asla
1:      staa    *cnt
        ldy     #addr                   ; addr, then (R) rend
2:      jsr     *getbyte
        staa    0,y
        iny
        tst     cnt
        bne     2b
        ; B: the last digit, not yet answered
        ldaa    *rtype
        cmpa    #CH_G
        beq     go
        ldx     *rend
        cpx     *addr
        blo     3f                      ; the last address below the first
        tba
        jsr     *putc

; Records of RECLEN bytes from addr; the last one ends at rend. A
; character from the host between two records stops the read.
rd_next:
        ldd     *rend
        subd    *addr                   ; bytes left after the first
        tsta
        bne     1f
        cmpb    #RECLEN - 1
        bls     2f                      ; the last record
1:      ldab    #RECLEN - 1
2:      incb
        stab    *nbytes
        ldaa    #CH_1
        bsr     sendrec
        dex                             ; the record's last address
        cpx     *rend
        beq     4f
        ldaa    SCSR
        bita    #SCSR_RDRF
        beq     rd_next
        jmp     main
4:      clra
        clrb
        std     *addr
        staa    *nbytes
        ldaa    #CH_9
        bsr     sendrec
        jmp     main
3:      jmp     bad_char                ; '?', the command ends

; Call the program; it may come back with RTS. The echo of the address's
; last digit must be out before the program may change the SCI.
go:
        tba
        jsr     *putc
1:      ldaa    SCSR
        bita    #SCSR_TC
        beq     1b
        ldx     *addr
        jsr     0,x
        jmp     main

; sendrec: send the record of type digit A with nbytes data bytes from
; addr, then CR LF; X and addr are left after its data.
sendrec:
        psha
        ldaa    #CH_S
        jsr     *putc
        pula
        jsr     *putc
        clrb                            ; puthex's case: upper
        stab    *sum
        ldaa    *nbytes
        adda    #3                      ; address and checksum
        jsr     *puthex
        ldaa    *addr
        jsr     *puthex
        ldaa    *addr + 1
        jsr     *puthex
        ldx     *addr
        ldaa    *nbytes
        beq     2f
1:      ldaa    0,x                     ; each byte read once: registers too
        jsr     *puthex
        inx
        dec     nbytes
        bne     1b
2:      stx     *addr
        ldaa    *sum
        coma
        jsr     *puthex
        ldaa    #CH_CR
        jsr     *putc
        ldaa    #CH_LF
        jmp     putc
        .endif

; ---- Start. The buffer is laid over this code once it has run.
init:
        lds     #stack_top
        ; The image fills the RAM, so the boot ROM starts it right after the
        ; last RAM byte, while its echo of that byte still goes out, and while
        ; the host still sends the image's spare byte. Taking that byte here,
        ; at the boot speed and without an echo, lasts until the boot ROM's
        ; echo is out: so the line is quiet when the host, done with the
        ; image, sends its first carriage return at the loader's speed.
        ; A host that sends no spare byte costs two character times.
        ldx     #BOOT_WAIT
1:      ldaa    SCSR
        bita    #SCSR_RDRF
        bne     2f
        dex
        bne     1b
2:      ldaa    SCDR
3:      ldaa    SCSR
        bita    #SCSR_TC
        beq     3b
        ldaa    #BAUDVAL                ; the boot ROM left transmitter and receiver on
        staa    BAUD
        clr     BPROT                   ; EEPROM writable (allowed any time in bootstrap mode)
        .if EXPANDED
        ldaa    HPRIO
        anda    #~HPRIO_RBOOT & 0xFF    ; boot ROM out of the way of external memory
        oraa    #HPRIO_MDA              ; special test mode: expanded bus
        staa    HPRIO
        .endif
        jmp     main

code_end:

; ---- Buffer and stack: not part of the image. The buffer starts at init,
; whose code has run by the time a record arrives.
        .set    STACKLEN, 8                 ; deepest use: 7 bytes
        .set    buffer, init
        ; init's length, at most (the linker checks that it is covered): when
        ; it is longer than buffer and stack, the stack overlays its tail,
        ; which is fine as init pushes nothing.
        .set    INITLEN, 37 + 10 * EXPANDED
        .set    RESERVE, BUFLEN + STACKLEN
        .if     INITLEN > RESERVE
        .set    RESERVE, INITLEN
        .endif
        .set    loader_end, init + RESERVE
        .set    stack_top, loader_end - 1
        .globl  loader_end
        .globl  code_end
