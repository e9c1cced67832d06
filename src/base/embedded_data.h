// For assembler files that link generated tables into read-only data with
// .incbin (paths relative to src/). EMBEDDED_DATA(name, file) places one table,
// 16-byte aligned, between the symbols name and name_end; the file opens with
// EMBEDDED_DATA_SECTION and closes with EMBEDDED_DATA_FILE_END. Works for ELF and PE.
#pragma once

#ifdef __ELF__
#define EMBEDDED_DATA_SECTION .section .rodata.velmora_data, "a"
#define EMBEDDED_DATA(name, file)         \
    .globl name, name##_end;              \
    .hidden name, name##_end;             \
    .type name, @object;                  \
    .balign 16;                           \
name:                                     \
    .incbin file;                         \
name##_end:                               \
    .size name, name##_end - name
#define EMBEDDED_DATA_FILE_END .section .note.GNU-stack, "", @progbits
#else
#define EMBEDDED_DATA_SECTION .section .rdata$velmora_data, "dr"
#define EMBEDDED_DATA(name, file)         \
    .globl name, name##_end;              \
    .balign 16;                           \
name:                                     \
    .incbin file;                         \
name##_end:
#define EMBEDDED_DATA_FILE_END
#endif
