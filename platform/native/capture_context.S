# RtlCaptureContext: the caller's registers as they are at the call, its return
# address as Rip and its stack pointer after the return as Rsp. The argument
# is the CONTEXT (16-byte aligned): rdi, or rcx in the Windows convention.
#if defined(VELMORA_MS_ABI)
#define ARG %rcx
#else
#define ARG %rdi
#endif
	.text
	.globl	RtlCaptureContext
	.type	RtlCaptureContext, @function
	.p2align 4
RtlCaptureContext:
	pushfq
	movq	%rax, 0x78(ARG)
	movq	%rcx, 0x80(ARG)
	movq	%rdx, 0x88(ARG)
	movq	%rbx, 0x90(ARG)
	leaq	16(%rsp), %rax
	movq	%rax, 0x98(ARG)
	movq	%rbp, 0xA0(ARG)
	movq	%rsi, 0xA8(ARG)
	movq	%rdi, 0xB0(ARG)
	movq	%r8, 0xB8(ARG)
	movq	%r9, 0xC0(ARG)
	movq	%r10, 0xC8(ARG)
	movq	%r11, 0xD0(ARG)
	movq	%r12, 0xD8(ARG)
	movq	%r13, 0xE0(ARG)
	movq	%r14, 0xE8(ARG)
	movq	%r15, 0xF0(ARG)
	movq	8(%rsp), %rax
	movq	%rax, 0xF8(ARG)
	popq	%rax
	movl	%eax, 0x44(ARG)
	movw	%cs, 0x38(ARG)
	movw	%ds, 0x3A(ARG)
	movw	%es, 0x3C(ARG)
	movw	%fs, 0x3E(ARG)
	movw	%gs, 0x40(ARG)
	movw	%ss, 0x42(ARG)
	stmxcsr	0x34(ARG)
	fxsaveq	0x100(ARG)
	movl	$0x10000F, 0x30(ARG)
	movq	0x78(ARG), %rax
	ret
	.size	RtlCaptureContext, .-RtlCaptureContext

	.section	.note.GNU-stack,"",@progbits
