// The common entry of every unbound trampoline (x86-64 System V). The trampoline leaves the
// library in %r10 and the function's index in %r11; the arguments are still in their
// registers, so they are saved around the binder and the call goes on to the bound function.
	.text
	.globl	twang_lazy_entry
	.hidden	twang_lazy_entry
	.type	twang_lazy_entry, @function
twang_lazy_entry:
	pushq	%rdi
	pushq	%rsi
	pushq	%rdx
	pushq	%rcx
	pushq	%r8
	pushq	%r9
	pushq	%rax		// the vector register count of a variadic call
	subq	$128, %rsp	// 16-byte aligned again: return address plus seven pushes
	movdqu	%xmm0, 0(%rsp)
	movdqu	%xmm1, 16(%rsp)
	movdqu	%xmm2, 32(%rsp)
	movdqu	%xmm3, 48(%rsp)
	movdqu	%xmm4, 64(%rsp)
	movdqu	%xmm5, 80(%rsp)
	movdqu	%xmm6, 96(%rsp)
	movdqu	%xmm7, 112(%rsp)
	movq	%r10, %rdi
	movl	%r11d, %esi
	call	twang_lazy_bind
	movq	%rax, %r11
	movdqu	0(%rsp), %xmm0
	movdqu	16(%rsp), %xmm1
	movdqu	32(%rsp), %xmm2
	movdqu	48(%rsp), %xmm3
	movdqu	64(%rsp), %xmm4
	movdqu	80(%rsp), %xmm5
	movdqu	96(%rsp), %xmm6
	movdqu	112(%rsp), %xmm7
	addq	$128, %rsp
	popq	%rax
	popq	%r9
	popq	%r8
	popq	%rcx
	popq	%rdx
	popq	%rsi
	popq	%rdi
	jmpq	*%r11
	.size	twang_lazy_entry, .-twang_lazy_entry
	.section .note.GNU-stack,"",@progbits
