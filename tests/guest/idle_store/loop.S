/*
 * loop.S - the store-counter program's waiting loop, linked first so that
 * its head sits at 0x80010000, the address the program's title
 * configuration names as its audited store-counter site (the startup code,
 * the test disc's crt0.S, follows it; the EXE's entry point names it).
 *
 * void count_down(volatile u32 *word): loads the word, stores it back one
 * less and goes on while it is not 0; nothing else changes but $t0.
 */
        .set    noreorder
        .section .text.start, "ax", @progbits
        .globl  count_down
count_down:
1:      lw      $t0, 0($a0)                 /* 0x80010000: the loop head */
        nop
        addiu   $t0, $t0, -1
        sw      $t0, 0($a0)
        bnez    $t0, 1b
        nop
        jr      $ra
        nop
