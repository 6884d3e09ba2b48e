/* QUORIX: the one-wire bootloader of Quorix ESCs on the ATmega8, ATmega168 and ATmega168PA, in the last
 * 512 bytes of the flash (a boot section of 256 words; BOOTRST makes the reset start it).
 *
 * After reset it listens on the signal wire. A boot signature (zero bytes, 0x0D, "Quorix", its CRC) gets
 * the boot information; from then on it takes command frames. When no signature came within its listening
 * window (about half a second), or on CMD_RUN, it starts the application if the reset vector is programmed
 * (it holds the application's jump: the flash order writes the first two pages last); otherwise it listens
 * on.
 *
 * Frames: [code, parameter, CRC] or, for the address and the buffer, [code, 3 bytes, CRC]; the buffer data
 * follow their header with a CRC of their own. The CRC is CRC-16 with the reflected polynomial 0xA001,
 * starting at 0, low byte first, so a frame with its CRC sums to 0. Replies are [data, CRC, ACK] or the ACK
 * alone. Addresses are byte addresses below 64 KiB; reading and programming move the address on, erasing
 * does not. Flash is programmed and erased page by page, never at or above the bootloader's first page;
 * reads and EEPROM writes wrap at the end of their memory. A frame that breaks off (no byte for about
 * 250 ms) is dropped without an answer; commands it does not know (CMD_KEEP_ALIVE among them) get
 * ERROR_COMMAND, which tells the program that it is there.
 *
 * The whole bootloader is one block of assembly: C does not fit the 512 bytes. Register use:
 *   r1 zero, r4:r5 CRC, r6:r7 end of the buffer's data, r8 signed in, r12 the command's parameter,
 *   r14:r15 its 16-bit value, r17 the command, r20:r21 the CRC polynomial, r22 quiet periods since reset
 *   (signed in: zero bytes in a row), r23 zero bytes in a row, r24 the byte received or sent, r26:r27 (X)
 *   the buffer pointer, r28:r29 (Y) the address, r30:r31 (Z) the receive timer and the flash pointer. */
#include <avr/io.h>

#include "../common/signal_line.h"

#define PAGE SPM_PAGESIZE
#define BOOT_SIZE 512
#define BOOT_START (FLASHEND + 1 - BOOT_SIZE)
/* The buffer the program fills: the RAM less one page plus 24 bytes (the stack lives there). */
#define BUFFER_SIZE (PAGE * ((RAMEND + 1 - RAMSTART) / PAGE - 1) + 24)
#define BOOTLOADER_VERSION 1
/* Quiet receive periods (about 250 ms each) that make the listening window; also the zero bytes in a row
 * that with quiet behind them make CMD_RUN. */
#define WINDOW_PERIODS 2

#if defined(SPMCSR)
#define SPM_CONTROL SPMCSR
#else
#define SPM_CONTROL SPMCR
#endif

#if defined(EEPE)
#define EE_WRITE EEPE
#define EE_MASTER EEMPE
#else
#define EE_WRITE EEWE
#define EE_MASTER EEMWE
#endif

enum {
  CMD_PROG_FLASH = 1,
  CMD_ERASE_FLASH = 2,
  CMD_READ_EEPROM = 4,
  CMD_PROG_EEPROM = 5,
  CMD_READ_FLASH = 7,
  CMD_SET_BUFFER = 254,
  CMD_SET_ADDRESS = 255,
};

enum {
  SUCCESS = 0x30,
  ERROR_COMMAND = 0xC1,
  ERROR_CRC = 0xC2,
  ERROR_BOUNDS = 0xC3,
};

/* The bit delay ("rcall; ldi; 1: nop; dec; brne 1b; ret") takes 4 * n + 7 cycles; a pass of the sending
 * loop adds 9 to it, of the receiving loop 6 and 3 more cycles before the delay. */
#define DELAY_LOOPS(c) (((c)-7) / 4)

static unsigned char buffer[BUFFER_SIZE] __attribute__((section(".noinit"), used));

__attribute__((naked, used, section(".vectors"))) void boot_entry(void) {
  /* The constants the code below uses, as assembler symbols. */
  __asm__ volatile(
      ".equ q_port, %[port]\n"
      ".equ q_ddr, %[ddr]\n"
      ".equ q_pin, %[pin]\n"
      ".equ q_bit, %[bit]\n"
      ".equ q_spl, %[spl]\n"
      ".equ q_sph, %[sph]\n"
      ".equ q_ramend, %[ramend]\n"
      ".equ q_buffer_end, %[buffer_end]\n"
      ".equ q_page, %[page]\n"
      ".equ q_boot_start, %[boot_start]\n"
      ".equ q_spmcr, %[spmcr]\n"
      ".equ q_eecr, %[eecr]\n"
      ".equ q_eedr, %[eedr]\n"
      ".equ q_eearl, %[eearl]\n"
      ".equ q_eearh, %[eearh]\n"
      ".equ q_ee_master, %[ee_master]\n"
      ".equ q_ee_write, %[ee_write]\n"
      ".equ q_ee_read, %[ee_read]\n"
      ".equ q_bit_loops, %[bit_loops]\n"
      ".equ q_half_loops, %[half_loops]\n"
      ".equ q_periods, %[periods]\n"
      :
      : [port] "i"(_SFR_IO_ADDR(SL_PORT)), [ddr] "i"(_SFR_IO_ADDR(SL_DDR)), [pin] "i"(_SFR_IO_ADDR(SL_PIN)),
        [bit] "i"(SIGNAL_BIT), [spl] "i"(_SFR_IO_ADDR(SPL)), [sph] "i"(_SFR_IO_ADDR(SPH)), [ramend] "i"(RAMEND),
        [buffer_end] "i"(buffer + BUFFER_SIZE), [page] "i"(PAGE), [boot_start] "i"(BOOT_START),
        [spmcr] "i"(_SFR_IO_ADDR(SPM_CONTROL)), [eecr] "i"(_SFR_IO_ADDR(EECR)), [eedr] "i"(_SFR_IO_ADDR(EEDR)),
        [eearl] "i"(_SFR_IO_ADDR(EEARL)), [eearh] "i"(_SFR_IO_ADDR(EEARH)), [ee_master] "i"(EE_MASTER),
        [ee_write] "i"(EE_WRITE), [ee_read] "i"(EERE), [bit_loops] "i"(DELAY_LOOPS(SL_BIT - 9)),
        [half_loops] "i"(DELAY_LOOPS(SL_BIT / 2 - 10)), [periods] "i"(SL_PERIODS_250MS));
  __asm__ volatile(
      ".equ q_erase, %[erase]\n"
      ".equ q_fill, %[fill]\n"
      ".equ q_write, %[write]\n"
      ".equ q_rww, %[rww]\n"
      ".equ q_spmen, %[spmen]\n"
      ".equ q_window, %[window]\n"
      ".equ q_set_buffer, %[set_buffer]\n"
      ".equ q_set_address, %[set_address]\n"
      ".equ q_prog_flash, %[prog_flash]\n"
      ".equ q_erase_flash, %[erase_flash]\n"
      ".equ q_prog_eeprom, %[prog_eeprom]\n"
      ".equ q_read_eeprom, %[read_eeprom]\n"
      ".equ q_read_flash, %[read_flash]\n"
      ".equ q_success, %[success]\n"
      ".equ q_error_crc, %[error_crc]\n"
      ".equ q_error_command, %[error_command]\n"
      ".equ q_error_bounds, %[error_bounds]\n"
      ".equ q_sig1, %[sig1]\n"
      ".equ q_sig2, %[sig2]\n"
      ".equ q_version, %[version]\n"
      ".equ q_pages, %[pages]\n"
      :
      : [erase] "i"((1 << PGERS) | (1 << SPMEN)), [fill] "i"(1 << SPMEN),
        [write] "i"((1 << PGWRT) | (1 << SPMEN)), [rww] "i"((1 << RWWSRE) | (1 << SPMEN)), [spmen] "i"(SPMEN),
        [window] "i"(WINDOW_PERIODS), [set_buffer] "i"(CMD_SET_BUFFER), [set_address] "i"(CMD_SET_ADDRESS),
        [prog_flash] "i"(CMD_PROG_FLASH), [erase_flash] "i"(CMD_ERASE_FLASH), [prog_eeprom] "i"(CMD_PROG_EEPROM),
        [read_eeprom] "i"(CMD_READ_EEPROM), [read_flash] "i"(CMD_READ_FLASH), [success] "i"(SUCCESS),
        [error_crc] "i"(ERROR_CRC), [error_command] "i"(ERROR_COMMAND), [error_bounds] "i"(ERROR_BOUNDS),
        [sig1] "i"(SIGNATURE_1), [sig2] "i"(SIGNATURE_2), [version] "i"(BOOTLOADER_VERSION),
        [pages] "i"(BOOT_SIZE / PAGE));
  __asm__ volatile(
      /* Reset. */
      "  clr r1\n"
      "  clr r8\n"
      "  clr r22\n"
      "  ldi r20, 0x01\n"
      "  ldi r21, 0xA0\n"
      "  sbi q_port, q_bit\n" /* the pull-up: the line idles high */
      "  ldi r16, hi8(q_ramend)\n"
      "  out q_sph, r16\n"
      "  ldi r26, lo8(buffer)\n" /* no data in the buffer */
      "  ldi r27, hi8(buffer)\n"
      "  movw r6, r26\n"
      /* Every answer and every frame that broke off come back here, with the stack as at the start. */
      "listen:\n"
      "  ldi r16, lo8(q_ramend)\n"
      "  out q_spl, r16\n"
      "  clr r4\n"
      "  clr r5\n"
      "  rcall rx\n"
      "  tst r24\n"
      "  brne 1f\n"
      "  inc r23\n"
      "  rjmp listen\n"
      "1: clr r23\n"
      "  cpi r24, 0x0D\n"
      "  breq 2f\n"
      "  tst r8\n"
      "  breq listen\n"
      "  rjmp frame\n"
      /* The boot signature: letters and their CRC; the CRC run over both comes to 0. */
      "2: clr r4\n"
      "  clr r5\n"
      "  ldi r17, 8\n"
      "3: rcall rx\n"
      "  dec r17\n"
      "  brne 3b\n"
      "  cp r4, r1\n"
      "  cpc r5, r1\n"
      "  brne listen\n"
      "  mov r8, r20\n"
      "  clr r28\n"
      "  clr r29\n"
      "  rcall bit_delay\n"
      "  ldi r30, lo8(info)\n"
      "  ldi r31, hi8(info)\n"
      "4: lpm r24, Z+\n"
      "  rcall tx\n"
      "  cpi r30, lo8(info + 9)\n"
      "  brne 4b\n"
      "  rjmp listen\n"
      /* CMD_SET_BUFFER: up to BUFFER_SIZE bytes, then their CRC; no answer to the header. */
      "set_buffer:\n"
      "  ldi r26, lo8(buffer)\n"
      "  ldi r27, hi8(buffer)\n"
      "  movw r6, r26\n"
      "  movw r12, r26\n"
      "  add r12, r14\n"
      "  adc r13, r15\n"
      "  ldi r24, q_error_bounds\n"
      "  ldi r16, lo8(q_buffer_end)\n"
      "  cp r16, r12\n"
      "  ldi r16, hi8(q_buffer_end)\n"
      "  cpc r16, r13\n"
      "  brlo reply\n"
      "5: cp r26, r12\n"
      "  cpc r27, r13\n"
      "  breq 6f\n"
      "  rcall rx\n"
      "  st X+, r24\n"
      "  rjmp 5b\n"
      "6: rcall crc_end\n"
      "  movw r6, r12\n"
      "  rjmp success\n"
      /* CMD_PROG_FLASH: the buffer's data, page by page (erase, fill, write). */
      "prog_flash:\n"
      "  ldi r26, lo8(buffer)\n"
      "  ldi r27, hi8(buffer)\n"
      "7: cp r26, r6\n"
      "  cpc r27, r7\n"
      "  breq 9f\n"
      "  movw r30, r28\n"
      "  mov r16, r28\n"
      "  andi r16, q_page - 1\n"
      "  brne 8f\n"
      "  rcall erase_page\n"
      "8: ld r0, X+\n"
      "  ld r1, X+\n"
      "  ldi r16, q_fill\n"
      "  rcall do_spm\n"
      "  adiw r28, 2\n"
      "  mov r16, r28\n"
      "  andi r16, q_page - 1\n"
      "  brne 7b\n"
      "  ldi r16, q_write\n"
      "  rcall do_spm\n"
      "  rjmp 7b\n"
      "9: rcall rww\n"
      "  rjmp success\n"
      /* A command frame: [code, parameter, CRC], or [code, 3 bytes, CRC] for the address and the buffer. */
      "frame:\n"
      "  mov r17, r24\n"
      "  rcall rx\n"
      "  mov r12, r24\n"
      "  cpi r17, q_set_buffer\n"
      "  brlo 5f\n"
      "  rcall rx\n"
      "  mov r15, r24\n"
      "  rcall rx\n"
      "  mov r14, r24\n"
      "5: rcall crc_end\n"
      "  cpi r17, q_set_address\n"
      "  breq set_address\n"
      "  cpi r17, q_set_buffer\n"
      "  breq set_buffer\n"
      "  cpi r17, q_prog_flash\n"
      "  breq prog_flash\n"
      "  cpi r17, q_erase_flash\n"
      "  breq erase_flash\n"
      "  cpi r17, q_prog_eeprom\n"
      "  breq prog_eeprom\n"
      "  cpi r17, q_read_eeprom\n"
      "  breq read\n"
      "  cpi r17, q_read_flash\n"
      "  breq read\n"
      "  ldi r24, q_error_command\n"
      "  rjmp reply\n"
      "set_address:\n"
      "  movw r28, r14\n"
      "success:\n"
      "  ldi r24, q_success\n"
      "reply:\n"
      "  rcall bit_delay\n"
      "  rcall tx\n"
      "  rjmp listen\n"
      /* The last two bytes of a frame: its CRC, which must bring the sum to 0. */
      "crc_end:\n"
      "  rcall rx\n"
      "  rcall rx\n"
      "  ldi r24, q_error_crc\n"
      "  cp r4, r1\n"
      "  cpc r5, r1\n"
      "  brne reply\n"
      "  ret\n"
      /* CMD_READ_EEPROM, CMD_READ_FLASH: `parameter` bytes (0: 256), their CRC, the ACK. The frame's CRC
       * left the sum at 0. */
      "read:\n"
      "  rcall bit_delay\n"
      "14: movw r30, r28\n"
      "  lpm r24, Z\n"
      "  cpi r17, q_read_eeprom\n"
      "  brne 15f\n"
      "  out q_eearh, r29\n"
      "  out q_eearl, r28\n"
      "  sbi q_eecr, q_ee_read\n"
      "  in r24, q_eedr\n"
      "15: adiw r28, 1\n"
      "  rcall crc_update\n"
      "  rcall tx\n"
      "  dec r12\n"
      "  brne 14b\n"
      "  mov r24, r4\n"
      "  rcall tx\n"
      "  mov r24, r5\n"
      "  rcall tx\n"
      "  rjmp success\n"
      /* CMD_PROG_EEPROM: the buffer's data. */
      "prog_eeprom:\n"
      "  ldi r26, lo8(buffer)\n"
      "  ldi r27, hi8(buffer)\n"
      "12: cp r26, r6\n"
      "  cpc r27, r7\n"
      "  breq success\n"
      "  ld r16, X+\n"
      "  out q_eearh, r29\n"
      "  out q_eearl, r28\n"
      "  out q_eedr, r16\n"
      "  sbi q_eecr, q_ee_master\n"
      "  sbi q_eecr, q_ee_write\n"
      "13: sbic q_eecr, q_ee_write\n"
      "  rjmp 13b\n"
      "  adiw r28, 1\n"
      "  rjmp 12b\n"
      /* CMD_ERASE_FLASH: `parameter` pages (0: 256) from the page of the address on. */
      "erase_flash:\n"
      "  movw r30, r28\n"
      "  andi r30, lo8(~(q_page - 1))\n"
      "10: rcall erase_page\n"
      "  subi r30, lo8(-q_page)\n"
      "  sbci r31, hi8(-q_page)\n"
      "  dec r12\n"
      "  brne 10b\n"
      "  rjmp 9b\n"
      /* Erases the page at Z, or answers ERROR_BOUNDS when it is the bootloader's. */
      "erase_page:\n"
      "  cpi r30, lo8(q_boot_start)\n"
      "  ldi r16, hi8(q_boot_start)\n"
      "  cpc r31, r16\n"
      "  ldi r16, q_erase\n"
      "  brlo do_spm\n"
      "  rcall rww\n"
      "  ldi r24, q_error_bounds\n"
      "  rjmp reply\n"
      /* SPM with the command in r16, the address in Z, the word in r0:r1; waits until it is done. */
      "rww:\n"
      "  ldi r16, q_rww\n"
      "do_spm:\n"
      "  out q_spmcr, r16\n"
      "  spm\n"
      "  clr r1\n"
      "11: in r16, q_spmcr\n"
      "  sbrc r16, q_spmen\n"
      "  rjmp 11b\n"
      "  ret\n"
      /* No byte came: the frame under way is dropped. CMD_RUN (zeros and quiet when signed in) and the end
       * of the listening window start the application when its reset vector is programmed. */
      "timeout:\n"
      "  inc r22\n"
      "  tst r8\n"
      "  breq 16f\n"
      "  mov r22, r23\n"
      "16: cpi r22, q_window\n"
      "  brlo 17f\n"
      "  ldi r30, 1\n"
      "  clr r31\n"
      "  lpm r16, Z\n"
      "  cpi r16, 0xFF\n"
      "  breq 17f\n"
      "  cbi q_port, q_bit\n"
      "  clr r30\n"
      "  ijmp\n"
      "17: rjmp listen\n"
      /* Receive one byte into r24 and run the CRC on over it. Waits for the start edge, sampling every 6
       * cycles; after about 250 ms without one, "timeout" decides. The samples fall in the middle of the
       * bits (the start bit's is shifted out again); returns at the start of the stop bit. */
      "rx:\n"
      "  ldi r19, q_periods\n"
      "18: sbis q_pin, q_bit\n"
      "  rjmp 19f\n"
      "  sbiw r30, 1\n"
      "  brne 18b\n"
      "  dec r19\n"
      "  brne 18b\n"
      "  rjmp timeout\n"
      "19: ldi r18, 9\n"
      "  ldi r25, q_half_loops\n"
      "  rcall delay\n"
      "  rjmp 21f\n"
      "20: rcall rx_bit_delay\n"
      "21: lsr r24\n"
      "  sbic q_pin, q_bit\n"
      "  ori r24, 0x80\n"
      "  dec r18\n"
      "  brne 20b\n"
      "  ldi r25, q_half_loops\n"
      "  rcall delay\n"
      "crc_update:\n"
      "  eor r4, r24\n"
      "  ldi r16, 8\n"
      "22: lsr r5\n"
      "  ror r4\n"
      "  brcc 23f\n"
      "  eor r4, r20\n"
      "  eor r5, r21\n"
      "23: dec r16\n"
      "  brne 22b\n"
      "  ret\n"
      /* Send r24: start bit, 8 data bits, stop bit, driving the pin only meanwhile. */
      "tx:\n"
      "  sbi q_ddr, q_bit\n"
      "  ldi r18, 10\n"
      "  com r24\n" /* sets the carry: the start bit; a set carry drives the line low */
      "24: brcs 25f\n"
      "  sbi q_port, q_bit\n"
      "25: brcc 26f\n"
      "  cbi q_port, q_bit\n"
      "26: rcall bit_delay\n"
      "  lsr r24\n" /* behind the data bits come zeros: the stop bit */
      "  dec r18\n"
      "  brne 24b\n"
      "  cbi q_ddr, q_bit\n"
      "  ret\n"
      /* One bit time, less what a pass of the sending loop takes besides; the receiving loop's pass is 3
       * cycles shorter. */
      "rx_bit_delay:\n"
      "  rjmp .+0\n"
      "  nop\n"
      "bit_delay:\n"
      "  ldi r25, q_bit_loops\n"
      "delay:\n"
      "  nop\n"
      "  dec r25\n"
      "  brne delay\n"
      "  ret\n"
      /* The boot information: info text (its fourth letter above 'b' says that flash can be read),
       * signature without the maker's byte, version, size in pages, the success code. */
      "info:\n"
      "  .byte '9', '3', '8', 'q', q_sig1, q_sig2, q_version, q_pages, q_success\n"
      "  .balign 2\n");
}
