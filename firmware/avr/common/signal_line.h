/* The ESC's signal wire as a half-duplex serial line: 8 data bits, no parity, one stop bit, idle high,
 * bit-banged on one pin. The pin is an input with its pull-up while listening and an output only while a
 * byte goes out. The bit timing is counted in CPU cycles, so the routines are written in assembly with
 * every path of equal length.
 *
 * Build settings: F_CPU (Hz), LINE_BAUD, SIGNAL_PORT (the letter B, C or D) and SIGNAL_BIT (0..7). */
#ifndef QUORIX_SIGNAL_LINE_H
#define QUORIX_SIGNAL_LINE_H

#include <avr/io.h>
#include <stdint.h>

#define SL_CAT2(a, b) a##b
#define SL_CAT(a, b) SL_CAT2(a, b)
#define SL_PORT SL_CAT(PORT, SIGNAL_PORT)
#define SL_DDR SL_CAT(DDR, SIGNAL_PORT)
#define SL_PIN SL_CAT(PIN, SIGNAL_PORT)

/* CPU cycles of one bit, rounded. */
#define SL_BIT ((F_CPU + LINE_BAUD / 2) / LINE_BAUD)

/* A delay loop "ldi; ldi; 1: sbiw; brne 1b" takes 4 * n + 1 cycles; the rest is made up with nops. */
#define SL_LOOPS(c) (((c)-1) / 4)
#define SL_PAD(c) (((c)-1) % 4)

/* Cycles of one pass of the sending loop besides its delay: 5 to set the level, 4 to step on. */
#define SL_TX_DELAY (SL_BIT - 9)
/* Cycles of one pass of the sampling loop besides its delay. */
#define SL_RX_DELAY (SL_BIT - 6)
/* Before the first pass of the sampling loop: the first sample falls one and a half bits after the start
 * edge (seen up to 6 cycles late, 3 on average, and 3 more to get here; the pass samples 1 cycle before
 * its end less 5). */
#define SL_RX_FIRST (SL_BIT / 2 - 1)

#define SL_DELAY(name)                                  \
  "  ldi %A[d], lo8(%[" name "_n])\n"                   \
  "  ldi %B[d], hi8(%[" name "_n])\n"                   \
  "77: sbiw %[d], 1\n"                                  \
  "  brne 77b\n"                                        \
  "  .rept %[" name "_p]\n"                             \
  "  nop\n"                                             \
  "  .endr\n"

__attribute__((unused)) static inline void sl_listen(void) {
  SL_DDR &= (uint8_t) ~(1 << SIGNAL_BIT);
  SL_PORT |= (uint8_t)(1 << SIGNAL_BIT);
}

/* Sends one byte; the pin drives the line high before and after it. */
__attribute__((unused)) static void sl_send(uint8_t b) {
  uint8_t n = 10; /* start bit, 8 data bits, stop bit */
  uint16_t d;
  SL_DDR |= (uint8_t)(1 << SIGNAL_BIT);
  __asm__ volatile(
      "  com %[b]\n" /* a set carry drives the line low */
      "  sec\n"      /* the start bit */
      "1: brcc 2f\n"
      "  cbi %[port], %[bit]\n"
      "  rjmp 3f\n"
      "2: sbi %[port], %[bit]\n"
      "  nop\n"
      "3:\n" SL_DELAY("tx")
      "  lsr %[b]\n" /* after the 8 data bits zeros come: the stop bit */
      "  dec %[n]\n"
      "  brne 1b\n"
      : [b] "+r"(b), [n] "+r"(n), [d] "=&w"(d)
      : [port] "I"(_SFR_IO_ADDR(SL_PORT)), [bit] "I"(SIGNAL_BIT), [tx_n] "i"(SL_LOOPS(SL_TX_DELAY)),
        [tx_p] "i"(SL_PAD(SL_TX_DELAY)));
  SL_DDR &= (uint8_t) ~(1 << SIGNAL_BIT);
}

/* Receive periods (393000 cycles each) in about 250 ms: the longest pause a byte of a message may follow
 * the one before (a program on a loaded machine, a USB adapter) before the message counts as broken off. */
#define SL_PERIODS_250MS (F_CPU / 1600000 + 1)

/* Waits for one byte for `periods` times about 393000 cycles (the end of the byte before it included). The
 * byte is in the low 8 bits; -1 when none came. Returns in the middle of the last data bit, so the caller
 * has one and a half bits before the next byte can start. */
__attribute__((unused)) static int16_t sl_receive_once(uint8_t periods) {
  uint8_t b = 0, n = 8, ok;
  uint16_t t = 0, d;
  __asm__ volatile(
      "0: sbis %[pin], %[bit]\n" /* the end of the byte before: wait while the line is low */
      "  rjmp 8f\n"
      "1: sbis %[pin], %[bit]\n" /* the start edge */
      "  rjmp 2f\n"
      "  sbiw %[t], 1\n"
      "  brne 1b\n"
      "  dec %[periods]\n"
      "  brne 1b\n"
      "  rjmp 9f\n"
      "8: sbiw %[t], 1\n"
      "  brne 0b\n"
      "  dec %[periods]\n"
      "  brne 0b\n"
      "  rjmp 9f\n"
      "2:\n" SL_DELAY("first")
      "4:\n" SL_DELAY("rx")
      "  lsr %[b]\n"
      "  sbic %[pin], %[bit]\n"
      "  ori %[b], 0x80\n"
      "  dec %[n]\n"
      "  brne 4b\n"
      "9:\n"
      : [b] "+d"(b), [n] "+r"(n), [t] "+w"(t), [d] "=&w"(d), [periods] "+r"(periods)
      : [pin] "I"(_SFR_IO_ADDR(SL_PIN)), [bit] "I"(SIGNAL_BIT), [first_n] "i"(SL_LOOPS(SL_RX_FIRST)),
        [first_p] "i"(SL_PAD(SL_RX_FIRST)), [rx_n] "i"(SL_LOOPS(SL_RX_DELAY)),
        [rx_p] "i"(SL_PAD(SL_RX_DELAY)));
  ok = n == 0;
  return ok ? b : -1;
}

#endif
