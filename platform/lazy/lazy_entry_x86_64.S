// The resolver the trampolines of lazily bound libraries jump to on their first call (see
// lazy_library.h). On entry the function's index is on the stack, above the caller's return
// address, and the library's table in r11. Every register that may carry an argument is kept, so
// that the function found receives the call exactly as it was made.
    .text
    .p2align 4
    .globl zr_lazy_enter
    .hidden zr_lazy_enter
    .type zr_lazy_enter, @function
zr_lazy_enter:
    pushq %rdi
    pushq %rsi
    pushq %rdx
    pushq %rcx
    pushq %r8
    pushq %r9
    pushq %rax
    subq $136, %rsp
    movdqu %xmm0, 0(%rsp)
    movdqu %xmm1, 16(%rsp)
    movdqu %xmm2, 32(%rsp)
    movdqu %xmm3, 48(%rsp)
    movdqu %xmm4, 64(%rsp)
    movdqu %xmm5, 80(%rsp)
    movdqu %xmm6, 96(%rsp)
    movdqu %xmm7, 112(%rsp)
    movq %r11, %rdi
    movq 192(%rsp), %rsi
    call zr_lazy_resolve
    movq %rax, %r11
    movdqu 0(%rsp), %xmm0
    movdqu 16(%rsp), %xmm1
    movdqu 32(%rsp), %xmm2
    movdqu 48(%rsp), %xmm3
    movdqu 64(%rsp), %xmm4
    movdqu 80(%rsp), %xmm5
    movdqu 96(%rsp), %xmm6
    movdqu 112(%rsp), %xmm7
    addq $136, %rsp
    popq %rax
    popq %r9
    popq %r8
    popq %rcx
    popq %rdx
    popq %rsi
    popq %rdi
    addq $8, %rsp
    jmp *%r11
    .size zr_lazy_enter, .-zr_lazy_enter

    .section .note.GNU-stack,"",@progbits
