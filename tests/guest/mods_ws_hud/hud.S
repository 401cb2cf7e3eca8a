/*
 * hud.S - the title's HUD code shapes at the title's addresses, for the
 * widescreen HUD plug-in.
 *
 * Two HUD element draw routines (draw_a at 0x80010258, draw_b at 0x80010204)
 * take an element record in a0, the primitive-buffer position in a1 and a
 * packet template (a2, a3 words) to copy there; each then stores the
 * position after its packets in the primitive-buffer pointer at 0x80076188.
 * The HUD site calls draw_a from 0x80039B98 (so ra is 0x80039BA0); main
 * calls draw_b from elsewhere. Elements: left (x -200, side word -1), right
 * (x 200) and centre (x 0), x in the high half of the word at +168.
 *
 * Packet runs, one buffer each, for a host test to read after the run:
 *   0x80080000  left:  flat quad, Gouraud textured quad, sprite 0x64, flat quad
 *   0x80080100  right: flat quad
 *   0x80080200  left:  flat quad, flat quad with a vertex at x -90
 * The display is 512 wide. main then spins while vertical blanks pass.
 */
        .set    noreorder

#define XY(x, y) ((((y) & 0xFFFF) << 16) | ((x) & 0xFFFF))
#define TAG(n)   (((n) << 24) | 0x00FFFFFF)
#define PRIM_POINTER 0x80076188

        .section .hud_start, "ax", @progbits
        .globl  _start
_start:
        la      $sp, 0x801FFF00
        li      $t0, 0x08000002          /* GP1 display mode: 512 wide */
        lui     $t1, 0x1F80
        sw      $t0, 0x1814($t1)

        /* left run from the HUD site, closed by the centre element's draw_b */
        la      $a0, elem_left
        li      $a1, 0x80080000
        la      $a2, run_left
        jal     hud_site
        li      $a3, (run_left_end - run_left) / 4
        la      $a0, elem_centre         /* the next draw begins where the run ended */
        li      $t0, PRIM_POINTER
        lw      $a1, 0($t0)
        move    $a2, $zero
        jal     draw_b
        move    $a3, $zero

        /* right run */
        la      $a0, elem_right
        li      $a1, 0x80080100
        la      $a2, run_right
        jal     hud_site
        li      $a3, (run_right_end - run_right) / 4
        la      $a0, elem_centre         /* the next draw begins where the run ended */
        li      $t0, PRIM_POINTER
        lw      $a1, 0($t0)
        move    $a2, $zero
        jal     draw_b
        move    $a3, $zero

        /* left run stopped at a vertex at -90: the vblank closes it at the pointer */
        la      $a0, elem_left
        li      $a1, 0x80080200
        la      $a2, run_side
        jal     hud_site
        li      $a3, (run_side_end - run_side) / 4
1:      b       1b
        nop

/* Copies a3 words from a2 to a1 and leaves a1 + 4 * a3 in the pointer word. */
        .section .hud_draw_b, "ax", @progbits
        .globl  draw_b
draw_b:
        beq     $a3, $zero, 2f
        nop
1:      lw      $t0, 0($a2)
        addiu   $a2, $a2, 4
        sw      $t0, 0($a1)
        addiu   $a3, $a3, -1
        bne     $a3, $zero, 1b
        addiu   $a1, $a1, 4
2:      li      $t1, PRIM_POINTER
        jr      $ra
        sw      $a1, 0($t1)

        .section .hud_draw_a, "ax", @progbits
        .globl  draw_a
draw_a:
        beq     $a3, $zero, 2f
        nop
1:      lw      $t0, 0($a2)
        addiu   $a2, $a2, 4
        sw      $t0, 0($a1)
        addiu   $a3, $a3, -1
        bne     $a3, $zero, 1b
        addiu   $a1, $a1, 4
2:      li      $t1, PRIM_POINTER
        jr      $ra
        sw      $a1, 0($t1)

/* The HUD site: its call of draw_a sits at 0x80039B98. */
        .section .hud_site, "ax", @progbits
        .globl  hud_site
hud_site:
        addiu   $sp, $sp, -8
        sw      $ra, 4($sp)
        jal     draw_a
        nop
        lw      $ra, 4($sp)
        jr      $ra
        addiu   $sp, $sp, 8

        .section .hud_pointer, "aw", @progbits
        .word   0

        .data
        .balign 4
elem_left:
        .space  168
        .word   (-200 << 16)
        .word   -1
elem_right:
        .space  168
        .word   (200 << 16)
        .word   0
elem_centre:
        .space  168
        .word   0
        .word   0

run_left:
        .word   TAG(5), 0x28102030, XY(-150, 10), XY(-120, 10), XY(-150, 20), XY(-120, 20)
        .word   TAG(12), 0x3C808080, XY(-140, 30), 0, 0x00808080, XY(-110, 30), 0x00010000
        .word   0x00808080, XY(-140, 40), 0, 0x00808080, XY(-110, 40), 0
        .word   TAG(4), 0x64808080, XY(-150, 50), 0, (16 << 16) | 16
        .word   TAG(5), 0x28102030, XY(-150, 60), XY(-120, 60), XY(-150, 70), XY(-120, 70)
run_left_end:
run_right:
        .word   TAG(5), 0x28203040, XY(150, 10), XY(200, 10), XY(150, 20), XY(200, 20)
run_right_end:
run_side:
        .word   TAG(5), 0x28102030, XY(-150, 80), XY(-120, 80), XY(-150, 90), XY(-120, 90)
        .word   TAG(5), 0x28102030, XY(-150, 100), XY(-90, 100), XY(-150, 110), XY(-120, 110)
run_side_end:
