// The generated NLS blocks (src/nls/data, made by tools/nlsgen), linked in
// read-only data. Each block is 16-byte aligned; *_end marks its end.
#ifdef __ELF__
#define BLOCK(name, file)                 \
    .globl name, name##_end;              \
    .hidden name, name##_end;             \
    .type name, @object;                  \
    .balign 16;                           \
name:                                     \
    .incbin file;                         \
name##_end:                               \
    .size name, name##_end - name
    .section .rodata.velmora_nls, "a"
#else
#define BLOCK(name, file)                 \
    .globl name, name##_end;              \
    .balign 16;                           \
name:                                     \
    .incbin file;                         \
name##_end:
    .section .rdata$velmora_nls, "dr"
#endif

BLOCK(velmora_nls_geo_block, "nls/data/geo.nlsbin")
BLOCK(velmora_nls_locale_block, "nls/data/locale.nlsbin")
BLOCK(velmora_nls_char_mapping_block, "nls/data/char_mapping.nlsbin")
BLOCK(velmora_nls_normalization_block, "nls/data/normalization.nlsbin")
BLOCK(velmora_nls_sort_block, "nls/data/sort_table.nlsbin")

#ifdef __ELF__
    .section .note.GNU-stack, "", @progbits
#endif
