/* A program that starts the simulated platform, prints its private root and
 * then waits until its standard input ends (then it exits normally). */
#include <stdio.h>

#include "vqsim.h"

int main(void) {
  printf("%s\n", vqsim_rootDir());
  fflush(stdout);
  while (getchar() != EOF) {
  }
  return 0;
}
