/* A library that loads but lacks the symbol the loader tests look up. */
__attribute__((visibility("default"))) int vqdynlibTestOther(void) { return 7; }
