// The run-time file of the engine stand-in: it only has to be a library
// that the engine's handle alone keeps open.
extern "C" __attribute__((visibility("default"))) int vqtbrtsimrte_present() { return 1; }
