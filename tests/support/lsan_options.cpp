// Every test program reads the leak checker's suppressions (allocations system
// libraries keep until exit) from tests/lsan.supp, however it is started: the list
// of environment variables a discovered test gets keeps only its first entry.
extern "C" const char* __lsan_default_options() { return "suppressions=" FW_SOURCE_DIR "/tests/lsan.supp"; }
