/* The AddressSanitizer defaults of every program of the sanitizer build (ASAN_OPTIONS adds to them).
 *
 * intercept_tls_get_addr=0: the run time then keeps no record of its own of each thread's dynamic
 * thread-local blocks (the thread_local storage of a library the program loaded). Making that record,
 * it guesses a block's bounds from the 16 bytes before the block whenever the block starts 16 bytes
 * into a page, as an older C library laid them out. Here those bytes are the allocator's header of
 * the block: the exit-time leak check then scans a range that is no memory and crashes, in a program
 * with a thread still alive at exit (the main thread always is) whose block happened to land there.
 * Without the record the leak check still sees the blocks: the C library allocates them, and the
 * thread's block list points at them.
 *
 * Weak, so that a program which needs more of its own (the one-definition check off, say) defines
 * the function itself; it keeps this option too. */
__attribute__((weak, visibility("default"), used)) const char* __asan_default_options(void);

__attribute__((weak, visibility("default"), used)) const char* __asan_default_options(void) {
  return "intercept_tls_get_addr=0";
}
