// The one start-up every fuzz target shares: libFuzzer calls it once per process.
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    KxFuzz::setUp(argc, argv);
    return 0;
}
