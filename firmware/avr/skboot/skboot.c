/* SKBOOT: a bootloader for the ATmega8, ATmega168 and ATmega168PA that answers STK500 version 2 messages
 * (the AVR068 message format) on the ESC's signal wire, in the last 1024 bytes of the flash (a boot section
 * of 512 words; BOOTRST makes the reset start it).
 *
 * Message: 0x1B, sequence number, body size (2 bytes, big-endian), 0x0E, body, XOR of all bytes before.
 * The answer echoes the sequence number; its body is the command, a status and the data. Understood:
 * sign-on, get and set parameter, load address (flash: words, EEPROM: bytes; reads and writes move it
 * on), enter and leave programming mode (leaving starts the application), chip erase (the whole
 * application area), program and read flash and EEPROM, read the signature (fuse, lock and calibration
 * bytes read as 0xFF), and SPI_MULTI (four bytes out and in) for a read instruction. Anything else gets STATUS_CMD_UNKNOWN.
 * Flash is programmed from the start of a page on, a page at a time (the rest of the last page erased),
 * never at or above the bootloader's first page.
 *
 * After reset it listens; when no message came within its listening window (about half a second) and the
 * reset vector is programmed (the flash order writes the first pages last), it starts the application.
 * A message that breaks off (no byte for about 250 ms) or fails its checksum is dropped without an answer. */
#include <avr/boot.h>
#include <avr/io.h>
#include <avr/pgmspace.h>

#include "../common/signal_line.h"

#define PAGE SPM_PAGESIZE
#define BOOT_SIZE 1024
#define BOOT_START (FLASHEND + 1 - BOOT_SIZE)
/* Receive periods (about 250 ms each) that make the listening window. */
#define WINDOW_PERIODS 2
/* The largest block read or programmed. */
#define BLOCK_SIZE 256
/* A body: 10 header bytes of a block to program, the block and room to fill its last page up. */
#define BODY_SIZE (10 + BLOCK_SIZE + PAGE)

enum {
  MESSAGE_START = 0x1B,
  TOKEN = 0x0E,
  CMD_SIGN_ON = 0x01,
  CMD_GET_PARAMETER = 0x03,
  CMD_LOAD_ADDRESS = 0x06,
  CMD_LEAVE_PROGMODE_ISP = 0x11,
  CMD_CHIP_ERASE_ISP = 0x12,
  CMD_PROGRAM_FLASH_ISP = 0x13,
  CMD_READ_FLASH_ISP = 0x14,
  CMD_PROGRAM_EEPROM_ISP = 0x15,
  CMD_READ_EEPROM_ISP = 0x16,
  CMD_READ_FUSE_ISP = 0x18,
  CMD_READ_OSCCAL_ISP = 0x1C,
  CMD_SPI_MULTI = 0x1D,
  STATUS_CMD_OK = 0x00,
  STATUS_CMD_FAILED = 0xC0,
  STATUS_CMD_UNKNOWN = 0xC9,
  PARAM_VTARGET = 0x94,
};

/* What the bootloader answers, besides the commands in the table of its main loop: set parameter (0x02),
 * enter programming mode (0x10) and leave it (0x11) just succeed. */
static const char sign_on[] PROGMEM = "\x08" "AVRISP_2";
static const uint8_t signature[] PROGMEM = {SIGNATURE_0, SIGNATURE_1, SIGNATURE_2};

static uint8_t body[BODY_SIZE] __attribute__((section(".noinit")));

/* State that outlives a dropped message, set at reset, in registers the compiler leaves alone (the C
 * library functions used keep them too). */
register uint16_t address asm("r2");
register uint8_t checksum asm("r4");
register uint8_t signed_on asm("r5");
register uint8_t quiet asm("r6");

/* Starts the application when its reset vector is programmed; otherwise returns. */
static void start_application(void) {
  if (pgm_read_byte(1) == 0xFF) return;
  SL_PORT &= (uint8_t) ~(1 << SIGNAL_BIT);
  ((void (*)(void))0)();
}

/* The next byte of a message, the checksum run on over it. When none comes the message under way is
 * dropped (listening starts over); before the first message the listening window may end there. */
__attribute__((noinline)) static uint8_t receive(void) {
  const int16_t c = sl_receive_once(SL_PERIODS_250MS);
  if (c < 0) {
    if (!signed_on && ++quiet >= WINDOW_PERIODS) start_application();
    __asm__ volatile("rjmp listen");
  }
  checksum ^= (uint8_t)c;
  return (uint8_t)c;
}

__attribute__((noinline)) static void send(uint8_t b) {
  checksum ^= b;
  sl_send(b);
}

/* The byte an ISP read instruction gives: the signature byte (0x30); 0xFF for fuses, lock bits and
 * calibration, which this bootloader does not tell. */
__attribute__((noinline)) static uint8_t isp_read(uint8_t instruction, uint8_t low) {
  return instruction == 0x30 && low < 3 ? pgm_read_byte(&signature[low]) : 0xFF;
}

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

/* SPM with the command `what` at the byte address `at`; waits until it is done. */
__attribute__((noinline)) static void spm(uint16_t at, uint8_t what) {
  __asm__ volatile(
      "  out %[reg], %[what]\n"
      "  spm\n"
      "1: in __tmp_reg__, %[reg]\n"
      "  sbrc __tmp_reg__, %[busy]\n"
      "  rjmp 1b\n"
      :
      : [what] "r"(what), "z"(at), [reg] "I"(_SFR_IO_ADDR(SPM_CONTROL)), [busy] "I"(SPMEN)
      : "r0");
}

/* Programs the block from `data` (its length a multiple of 2) from the start of a page on. */
__attribute__((noinline)) static uint8_t program_flash(const uint8_t* data, const uint8_t* end) {
  uint16_t at = address * 2;
  while (data < end) {
    if (at >= BOOT_START) return STATUS_CMD_FAILED;
    for (uint8_t i = 0; i < PAGE; i += 2, data += 2) boot_page_fill(at + i, *(const uint16_t*)data);
    spm(at, (1 << PGERS) | (1 << SPMEN));
    spm(at, (1 << PGWRT) | (1 << SPMEN));
    at += PAGE;
  }
  spm(0, (1 << RWWSRE) | (1 << SPMEN));
  return STATUS_CMD_OK;
}

__attribute__((OS_main, noreturn)) void boot_main(void) {
  for (;;) {
    /* A message. */
    checksum = 0;
    while (receive() != MESSAGE_START) checksum = 0;
    const uint8_t sequence = receive();
    uint16_t size = receive() << 8;
    size |= receive();
    if (receive() != TOKEN || size > BODY_SIZE || size == 0) continue;
    for (uint8_t* p = body; p <= body + size; ++p) *p = receive(); /* the body and the checksum */
    if (checksum) continue;
    signed_on = 1;

    const uint8_t command = body[0];
    const uint16_t count = (uint16_t)body[1] << 8 | body[2];
    uint8_t* data = body + 2;
    uint8_t status = STATUS_CMD_OK;
    if (command == CMD_SIGN_ON) {
      for (uint8_t i = 0; i < sizeof sign_on - 1; ++i) *data++ = pgm_read_byte(&sign_on[i]);
    } else if (command == CMD_GET_PARAMETER) {
      *data++ = body[1] == PARAM_VTARGET ? 50 : 0;
    } else if (command == CMD_LOAD_ADDRESS) {
      address = (uint16_t)body[3] << 8 | body[4];
    } else if (command == CMD_CHIP_ERASE_ISP) {
      for (uint16_t page = 0; page < BOOT_START; page += PAGE) spm(page, (1 << PGERS) | (1 << SPMEN));
      spm(0, (1 << RWWSRE) | (1 << SPMEN));
    } else if (command == CMD_PROGRAM_FLASH_ISP || command == CMD_PROGRAM_EEPROM_ISP) {
      uint8_t* from = body + 10;
      uint8_t* end = from + count;
      if (count > BLOCK_SIZE || count > size - 10) {
        status = STATUS_CMD_FAILED;
      } else if (command == CMD_PROGRAM_FLASH_ISP) {
        for (uint8_t* p = end; p < end + PAGE; ++p) *p = 0xFF;
        status = program_flash(from, end);
        address += count / 2;
      } else {
        for (; from < end; ++from) {
          EEAR = address++;
          EEDR = *from;
          EECR |= 1 << EE_MASTER;
          EECR |= 1 << EE_WRITE;
          while (EECR & (1 << EE_WRITE)) {
          }
        }
      }
    } else if (command == CMD_READ_FLASH_ISP || command == CMD_READ_EEPROM_ISP) {
      if (count > BLOCK_SIZE) {
        status = STATUS_CMD_FAILED;
      } else {
        for (uint8_t* end = data + count; data < end; ++data) {
          if (command == CMD_READ_EEPROM_ISP) {
            EEAR = address++;
            EECR |= 1 << EERE;
            *data = EEDR;
          } else {
            *data = pgm_read_byte(address * 2);
            *++data = pgm_read_byte(address++ * 2 + 1);
          }
        }
        *data++ = STATUS_CMD_OK;
      }
    } else if (command >= CMD_READ_FUSE_ISP && command <= CMD_READ_OSCCAL_ISP) {
      *data++ = isp_read(body[2], body[4]);
      *data++ = STATUS_CMD_OK;
    } else if (command == CMD_SPI_MULTI) {
      /* What an AVR shifts out for a read instruction: each byte the one sent before it, last the byte.
       * The answer is written over the request, so the byte is looked up before the request is overwritten. */
      const uint8_t instruction = body[4];
      const uint8_t high = body[5];
      const uint8_t value = isp_read(instruction, body[6]);
      *data++ = 0;
      *data++ = instruction;
      *data++ = high;
      *data++ = value;
      *data++ = STATUS_CMD_OK;
    } else if (command != 0x02 && command != 0x10 && command != CMD_LEAVE_PROGMODE_ISP) {
      status = STATUS_CMD_UNKNOWN;
    }
    body[1] = status;

    /* The answer, after the program's last byte has left the wire. */
    __builtin_avr_delay_cycles(2 * SL_BIT);
    size = data - body;
    checksum = 0;
    send(MESSAGE_START);
    send(sequence);
    send(size >> 8);
    send(size);
    send(TOKEN);
    for (uint8_t* p = body; p < data; ++p) send(*p);
    send(checksum);
    if (command == CMD_LEAVE_PROGMODE_ISP) start_application();
  }
}

/* Reset lands here: no C start-up code; the zero register and the state are set by hand. A message that
 * breaks off comes back to "listen", with the stack as at the start. */
__attribute__((naked, used, section(".vectors"))) void boot_entry(void) {
  __asm__ volatile("clr __zero_reg__");
  signed_on = 0;
  quiet = 0;
  address = 0;
  sl_listen();
  __asm__ volatile(
      "listen:\n"
      "  ldi r24, lo8(%[ramend])\n"
      "  out %[spl], r24\n"
      "  ldi r24, hi8(%[ramend])\n"
      "  out %[sph], r24\n"
      "  rjmp boot_main\n"
      :
      : [ramend] "i"(RAMEND), [spl] "I"(_SFR_IO_ADDR(SPL)), [sph] "I"(_SFR_IO_ADDR(SPH)));
}
