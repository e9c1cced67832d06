# velmora_pe_enter_thread: called by an entry trampoline on a thread's first entry
# into velmora.dll, before it jumps on to the export. The caller is in the Windows
# convention, so the export's arguments are in rcx, rdx, r8, r9 and xmm0-xmm3, and
# rsi, rdi and xmm6-xmm15 must survive; the C++ routine it calls is in the Linux
# convention, which may change all of them. Every one is kept here (rax, r10 and
# r11 are scratch in both).
	.text
	.globl	velmora_pe_enter_thread
	.hidden	velmora_pe_enter_thread
	.type	velmora_pe_enter_thread, @function
	.p2align 4
velmora_pe_enter_thread:
	pushq	%rbp
	movq	%rsp, %rbp
	subq	$304, %rsp
	andq	$-16, %rsp
	movq	%rcx, 256(%rsp)
	movq	%rdx, 264(%rsp)
	movq	%r8, 272(%rsp)
	movq	%r9, 280(%rsp)
	movq	%rsi, 288(%rsp)
	movq	%rdi, 296(%rsp)
	movdqa	%xmm0, 0(%rsp)
	movdqa	%xmm1, 16(%rsp)
	movdqa	%xmm2, 32(%rsp)
	movdqa	%xmm3, 48(%rsp)
	movdqa	%xmm4, 64(%rsp)
	movdqa	%xmm5, 80(%rsp)
	movdqa	%xmm6, 96(%rsp)
	movdqa	%xmm7, 112(%rsp)
	movdqa	%xmm8, 128(%rsp)
	movdqa	%xmm9, 144(%rsp)
	movdqa	%xmm10, 160(%rsp)
	movdqa	%xmm11, 176(%rsp)
	movdqa	%xmm12, 192(%rsp)
	movdqa	%xmm13, 208(%rsp)
	movdqa	%xmm14, 224(%rsp)
	movdqa	%xmm15, 240(%rsp)
	call	velmora_pe_ready_thread
	movdqa	0(%rsp), %xmm0
	movdqa	16(%rsp), %xmm1
	movdqa	32(%rsp), %xmm2
	movdqa	48(%rsp), %xmm3
	movdqa	64(%rsp), %xmm4
	movdqa	80(%rsp), %xmm5
	movdqa	96(%rsp), %xmm6
	movdqa	112(%rsp), %xmm7
	movdqa	128(%rsp), %xmm8
	movdqa	144(%rsp), %xmm9
	movdqa	160(%rsp), %xmm10
	movdqa	176(%rsp), %xmm11
	movdqa	192(%rsp), %xmm12
	movdqa	208(%rsp), %xmm13
	movdqa	224(%rsp), %xmm14
	movdqa	240(%rsp), %xmm15
	movq	256(%rsp), %rcx
	movq	264(%rsp), %rdx
	movq	272(%rsp), %r8
	movq	280(%rsp), %r9
	movq	288(%rsp), %rsi
	movq	296(%rsp), %rdi
	leave
	ret
	.size	velmora_pe_enter_thread, .-velmora_pe_enter_thread

	.section	.note.GNU-stack,"",@progbits
