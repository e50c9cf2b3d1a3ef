// A module loaded by the LoadLibrary tests.
extern "C" __attribute__((visibility("default"))) int standinTestAnswer() { return 42; }
