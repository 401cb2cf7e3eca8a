# A small overlay for the generated-shard tests: three functions loaded at
# 0x80100000. Built twice, OVL_B changing one constant of each, so the two
# images share their layout but not their code.
    .set noreorder
    .set noat
    .text
    .globl ovl_sum
# ovl_sum(a0 = words, a1 = count, a2 = out): sums the words, stores the
# running sums back after each, multiplies and divides the total, stores a
# byte and reads a halfword back; returns v0 (the sum), v1 (its remainder).
ovl_sum:
    move    $v0, $zero
#ifdef OVL_B
    addiu   $t0, $zero, 5
#else
    addiu   $t0, $zero, 3
#endif
1:  lw      $t1, 0($a0)
    addiu   $a1, $a1, -1
    addu    $v0, $v0, $t1
    sw      $v0, 0($a0)
    bnez    $a1, 1b
    addiu   $a0, $a0, 4
    mult    $v0, $t0
    mflo    $t2
    divu    $zero, $t2, $t0
    mfhi    $v1
    sb      $t2, 0($a2)
    lhu     $t3, 0($a2)
    addiu   $t5, $zero, 1
    sh      $t3, 2($a2)
    bltz    $v1, 2f
    sll     $t4, $t2, 2
    srl     $t4, $t4, 1
2:  sw      $t4, 4($a2)
    jr      $ra
    nop

    .org    0x100
    .globl  ovl_call
# ovl_call: calls ovl_sum and adds one to its result.
ovl_call:
    addiu   $sp, $sp, -8
    sw      $ra, 4($sp)
    jal     ovl_sum
    nop
    lw      $ra, 4($sp)
#ifdef OVL_B
    addiu   $v0, $v0, 2
#else
    addiu   $v0, $v0, 1
#endif
    jr      $ra
    addiu   $sp, $sp, 8

    .org    0x200
    .globl  ovl_down
# ovl_down(a0 = n): n nested calls of itself; returns v0 = n (2n in OVL_B).
ovl_down:
    beqz    $a0, 3f
    move    $v0, $zero
    addiu   $sp, $sp, -8
    sw      $ra, 4($sp)
    jal     ovl_down
    addiu   $a0, $a0, -1
    lw      $ra, 4($sp)
#ifdef OVL_B
    addiu   $v0, $v0, 2
#else
    addiu   $v0, $v0, 1
#endif
    addiu   $sp, $sp, 8
3:  jr      $ra
    nop
