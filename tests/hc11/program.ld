/* Test programs for the emulated 68HC11: one image from $0000, as the
   boot ROM loads it (code, then data). */
OUTPUT_FORMAT("elf32-m68hc11")
OUTPUT_ARCH(m68hc11)
ENTRY(start)
SECTIONS
{
    . = 0x0000;
    .text : { *(.text) *(.rodata) *(.data) }
    /DISCARD/ : { *(.comment) *(.note*) }
}
