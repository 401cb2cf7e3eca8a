/*
 * jumptable.S - switches through jump tables: a dense switch over a table in
 * the program's read-only data, indexes past its bound (the guest's own
 * branch takes the default), a table in the data that the program rewrites
 * before using it again, and a table it builds in RAM outside its image.
 * Side-loaded with no BIOS; the result is a checksum in $s0, and the program
 * ends by storing 0 to the mailbox.
 */
        .set    noreorder

        .section .text.start, "ax", @progbits
        .globl  _start
_start:
        la      $sp, 0x801FFF00
        li      $s0, 0
        /* the dense switch, indexes 0 .. 11 against a bound of 8 */
        li      $s1, 0
1:      jal     in_text
        move    $a0, $s1
        sll     $t0, $s0, 1
        addu    $s0, $s0, $t0
        addu    $s0, $s0, $v0
        addiu   $s1, $s1, 1
        sltiu   $t0, $s1, 12
        bnez    $t0, 1b
        nop
        /* the data table, then rewritten: entry 3 goes to case 5, entry 6 to the default */
        jal     run_data
        nop
        la      $t0, table_data
        la      $t1, case5
        sw      $t1, 12($t0)
        la      $t1, cdefault
        sw      $t1, 24($t0)
        jal     run_data
        nop
        /* a table built outside the image */
        li      $t0, 0x80180000
        la      $t1, table_text
        li      $t2, 8
2:      lw      $t3, 0($t1)
        addiu   $t1, $t1, 4
        sw      $t3, 0($t0)
        addiu   $t2, $t2, -1
        bnez    $t2, 2b
        addiu   $t0, $t0, 4
        li      $s1, 0
3:      jal     outside
        move    $a0, $s1
        sll     $t0, $s0, 2
        addu    $s0, $s0, $t0
        addu    $s0, $s0, $v0
        addiu   $s1, $s1, 1
        sltiu   $t0, $s1, 10
        bnez    $t0, 3b
        nop
        lui     $t2, 0x1F80
        sw      $zero, 0x2080($t2)
4:      b       4b
        nop

/* s0 = s0 * 5 + via_data (i) for i = 0 .. 9 */
run_data:
        move    $s2, $ra
        li      $s1, 0
1:      jal     via_data
        move    $a0, $s1
        sll     $t0, $s0, 2
        addu    $s0, $s0, $t0
        addu    $s0, $s0, $v0
        addiu   $s1, $s1, 1
        sltiu   $t0, $s1, 10
        bnez    $t0, 1b
        nop
        jr      $s2
        nop

in_text:
        sltiu   $t0, $a0, 8
        beqz    $t0, cdefault
        sll     $t1, $a0, 2
        lui     $t2, %hi(table_text)
        addiu   $t2, $t2, %lo(table_text)
        addu    $t1, $t1, $t2
        lw      $t3, 0($t1)
        nop
        jr      $t3
        nop

via_data:
        sltiu   $t0, $a0, 8
        beqz    $t0, cdefault
        sll     $t1, $a0, 2
        lui     $t2, %hi(table_data)
        addiu   $t2, $t2, %lo(table_data)
        addu    $t1, $t2, $t1
        lw      $t3, 0($t1)
        nop
        jr      $t3
        nop

outside:
        sltiu   $t0, $a0, 8
        beqz    $t0, cdefault
        sll     $t1, $a0, 2
        lui     $t2, 0x8018
        addu    $t1, $t1, $t2
        lw      $t3, 0($t1)
        nop
        jr      $t3
        nop

case0:  jr      $ra
        li      $v0, 11
case1:  jr      $ra
        li      $v0, 23
case2:  li      $v0, 5
        jr      $ra
        addiu   $v0, $v0, 31
case3:  jr      $ra
        li      $v0, 47
case4:  jr      $ra
        li      $v0, 59
case5:  jr      $ra
        li      $v0, 61
case6:  jr      $ra
        li      $v0, 73
case7:  jr      $ra
        li      $v0, 89
cdefault:
        jr      $ra
        li      $v0, 97

        .section .rodata
        .align  2
table_text:
        .word   case0, case1, case2, case3, case4, case5, case6, case7

        .section .data
        .align  2
table_data:
        .word   case7, case6, case5, case4, case3, case2, case1, case0
