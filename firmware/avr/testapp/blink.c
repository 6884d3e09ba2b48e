/* A stand-in application for testing the bootloaders: it toggles PB1 (no signal pin of an ESC) about every
 * millisecond, so a simulator can see that it runs. FILL_BYTES of constant data make it as large as a real
 * firmware when asked. */
#include <avr/io.h>
#include <avr/pgmspace.h>
#include <stdint.h>

#ifndef FILL_BYTES
#define FILL_BYTES 0
#endif

#if FILL_BYTES > 0
const uint8_t fill[FILL_BYTES] PROGMEM = {1};
#endif

int main(void) {
  DDRB |= 1 << PB1;
  for (;;) {
    PORTB ^= 1 << PB1;
#if FILL_BYTES > 0
    PORTB |= pgm_read_byte(&fill[0]) & 0;
#endif
    for (volatile uint16_t i = 0; i < 1000; ++i) {
    }
  }
}
