/* A library that offers the symbol the loader tests look up. */
__attribute__((visibility("default"))) int vqdynlibTestAnswer(void) { return 42; }
