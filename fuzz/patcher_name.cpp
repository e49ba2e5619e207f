// The folder of the patcher a patcher target fuzzes, given when it is built.
extern const char kFuzzedPatcher[];
const char kFuzzedPatcher[] = TARNWICK_FUZZ_PATCHER;
