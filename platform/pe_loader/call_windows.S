# velmora_pe_call_windows: the adapter entries' common tail. Entered by a jump with
# the caller's stack and registers untouched and the export's address in rax, it
# calls the export in the Windows convention with the caller's first sixteen
# arguments (integers or pointers, as every export takes) and returns its result.
# The Linux caller passes them in rdi, rsi, rdx, rcx, r8, r9 and at 8(%rsp) on;
# the export takes rcx, rdx, r8, r9, then the fifth on at 32(%rsp) above its
# shadow space. Reading unpassed slots of the caller's frame is harmless. Every
# register the Linux convention keeps (rbx, rbp, r12-r15) the Windows one keeps too.
	.set	STACK_ARGUMENTS, 12              # the fifth to the sixteenth
	.text
	.globl	velmora_pe_call_windows
	.hidden	velmora_pe_call_windows
	.type	velmora_pe_call_windows, @function
	.p2align 4
velmora_pe_call_windows:
	pushq	%rbp
	movq	%rsp, %rbp
	subq	$(32 + 8 * STACK_ARGUMENTS), %rsp
	andq	$-16, %rsp
	movq	%r8, 32(%rsp)
	movq	%r9, 40(%rsp)
	# The caller's seventh argument on: above the saved rbp and the return address.
	.irp	n, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9
	movq	(16 + 8 * \n)(%rbp), %r10
	movq	%r10, (48 + 8 * \n)(%rsp)
	.endr
	movq	%rcx, %r9
	movq	%rdx, %r8
	movq	%rsi, %rdx
	movq	%rdi, %rcx
	call	*%rax
	leave
	ret
	.size	velmora_pe_call_windows, .-velmora_pe_call_windows

	.section	.note.GNU-stack,"",@progbits
