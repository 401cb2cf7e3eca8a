/*
 * ws_slti.S - a screen-edge compare as a game's cull code makes it: visible(x)
 * is "x < 160" (the right edge of a 320-wide picture, measured from its
 * centre), one SLTI. main asks it for x = 212, 213, 159 and 160 and stores
 * the four answers to RESULTS, then ends the run with a word stored to the
 * harness mailbox. No BIOS: the program is side-loaded and entered directly.
 *
 * Header (the words the test reads): word 2 the result words, word 3 the
 * SLTI the test configures as a cull site.
 */
        .set    noreorder
        .section .text.start, "ax", @progbits
        .globl  _start
_start:
        j       main
        nop
        .word   results
        .word   cull_compare

main:
        la      $s0, results
        li      $a0, 212
        jal     visible
        nop
        sw      $v0, 0($s0)
        li      $a0, 213
        jal     visible
        nop
        sw      $v0, 4($s0)
        li      $a0, 159
        jal     visible
        nop
        sw      $v0, 8($s0)
        li      $a0, 160
        jal     visible
        nop
        sw      $v0, 12($s0)
        lui     $t0, 0x1F80
        sw      $zero, 0x2080($t0)          /* mailbox: ends the run */
done:   b       done
        nop

/* int visible(int x) */
visible:
cull_compare:
        slti    $v0, $a0, 160
        jr      $ra
        nop

        .data
        .align  2
results:
        .word   0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF
