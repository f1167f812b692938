// Font configuration keeps caches for the life of the process and frees none of them at exit;
// those are no leaks of ours, everything else still is.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
