// The generated code page tables of the library (src/nls/data, made by tools/cpgen),
// linked into the stand-in too so its ANSI routines read the same mapping.
#ifdef __ELF__
#define TABLE(name, file)                 \
    .globl name, name##_end;              \
    .hidden name, name##_end;             \
    .type name, @object;                  \
    .balign 16;                           \
name:                                     \
    .incbin file;                         \
name##_end:                               \
    .size name, name##_end - name
    .section .rodata.velmora_code_pages, "a"
#else
#define TABLE(name, file)                 \
    .globl name, name##_end;              \
    .balign 16;                           \
name:                                     \
    .incbin file;                         \
name##_end:
    .section .rdata$velmora_code_pages, "dr"
#endif

TABLE(velmora_platform_cp1252, "nls/data/cp1252.nls")
TABLE(velmora_platform_cp950, "nls/data/cp950.nls")

#ifdef __ELF__
    .section .note.GNU-stack, "", @progbits
#endif
