/* The image the boot ROM receives: the $FF that keeps the boot ROM at the
   speed the host sends at, then the loader, which runs where the boot ROM
   stores it, on-chip RAM from $0000, padded to the RAM's size, and one
   spare byte. objcopy -O binary lays sections out
   by load address, so .sync (load address 0) comes first and .text (run
   address 0, load address 1) after it. The record buffer and the stack are
   not part of the image (see loader.s). RAMSIZE comes from the command
   line. */
OUTPUT_FORMAT("elf32-m68hc11")
OUTPUT_ARCH(m68hc11)
ENTRY(_start)
SECTIONS
{
  .sync 0xF000 : AT(0) { BYTE(0xFF) }
  /* Padded to fill the RAM: the boot ROM starts a full RAM at once,
     instead of after four idle character times, in which the host's first
     carriage return, at the loader's speed, would reach the boot ROM. */
  .text 0 : AT(1) { *(.text) . = RAMSIZE; }
  /* One byte more, which the loader takes at the boot speed while the boot
     ROM's echo of the last RAM byte goes out (see init in loader.s). */
  .spare 0xF001 : AT(RAMSIZE + 1) { BYTE(0xFF) }
  /DISCARD/ : { *(.data) *(.bss) *(.comment) *(.note*) }
}
ASSERT(loader_end <= RAMSIZE, "loader, buffer and stack do not fit in on-chip RAM")
ASSERT(loader_end >= code_end, "buffer and stack end before the code")
