/* Fixed-point records of the vq8217hal DSP families.
 *
 * A type is {signed flag, word length, integer word length}; a value is its
 * raw bits (the low word-length bits; signed values sign-extended) with its
 * type. The value represented is bits x 2^(integerWordLength - wordLength):
 * for {1, 16, 1} the bits 0x4000 are 0.5. The families report the types the
 * hardware uses and take values made in those types. */
#ifndef VQ8217HAL_FXP_H
#define VQ8217HAL_FXP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A fixed-point type: 3 bytes, carried as a 4-byte word. */
typedef struct vq8217hal_FxpType {
  uint8_t isSigned;          /* 1: two's complement; 0: unsigned */
  uint8_t wordLength;        /* bits of the value, 1 to 64 */
  int8_t integerWordLength;  /* the binary point sits wordLength - integerWordLength bits above bit 0; may be negative or exceed wordLength */
  uint8_t padding;
} vq8217hal_FxpType;

/* A fixed-point value, 16 bytes. */
typedef struct vq8217hal_FxpValue {
  uint64_t bits;          /* the raw bits: the low wordLength bits, sign-extended when signed */
  vq8217hal_FxpType type; /* the type the bits are read in */
  uint8_t padding[4];
} vq8217hal_FxpValue;

#ifdef __cplusplus
}
#endif

#endif /* VQ8217HAL_FXP_H */
