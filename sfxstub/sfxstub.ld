/* Section layout of the stub images.

   Every section costs a header and pads its raw data to the file alignment
   (512 bytes), and the stub is written in front of every archive. So the
   linker's usual eight sections become four: code with its constants, the
   import tables with the initialised data (both written at load time),
   zero-initialised data (no file bytes), resources. On x86_64 the unwind
   table stays in a section of its own, where the exception directory
   points to it.

   The import directory is not a section of its own here: the linker takes
   its place and size from the symbols ".idata$2" (descriptors, closed by
   the zero descriptor) to ".idata$4", and the address table's from
   ".idata$5" to ".idata$6", as image-relative values.

   The stub links no C run-time start-up: nothing walks a constructor list
   (a static object of the stub must be constant-initialised; its zero
   state is the .bss), and no unwinder reads frame tables. Both are
   dropped. */

SECTIONS
{
  /DISCARD/ :
  {
    *(.eh_frame*)
    *(.ctors*) *(.dtors*)
    *(.rdata$zzz)
    *(.debug*)
    *(.drectve)
    *(.note.GNU-stack)
    *(.gnu.lto_*)
  }

  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text __image_base__ + __section_alignment__ :
  {
    *(.text)
    *(SORT(.text$*))
    *(.text.*)
    *(.rdata)
    *(SORT(.rdata$*))
    *(.rodata .rodata.*)
    *(.xdata*)
  }

  .data BLOCK(__section_alignment__) :
  {
    ".idata$2" = ABSOLUTE(. - __image_base__);
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);
    ".idata$4" = ABSOLUTE(. - __image_base__);
    KEEP (SORT(*)(.idata$4))
    ".idata$5" = ABSOLUTE(. - __image_base__);
    KEEP (SORT(*)(.idata$5))
    ".idata$6" = ABSOLUTE(. - __image_base__);
    KEEP (SORT(*)(.idata$6))
    KEEP (SORT(*)(.idata$7))
    . = ALIGN(16);
    *(.data)
    *(SORT(.data$*))
    *(.data.*)
  }

  .bss BLOCK(__section_alignment__) :
  {
    *(.bss)
    *(SORT(.bss$*))
    *(.bss.*)
    *(COMMON)
  }

  .pdata BLOCK(__section_alignment__) :
  {
    KEEP (*(.pdata*))
  }

  .rsrc BLOCK(__section_alignment__) :
  {
    KEEP (*(.rsrc))
    KEEP (*(SORT(.rsrc$*)))
  }
}
