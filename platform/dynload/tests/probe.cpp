// A library with one known entry point, loaded by the dynload tests.
extern "C" __attribute__((visibility("default"))) int probe_answer(int x) { return x * 2 + 1; }
