// What every benchmark program starts with.
extern "C" {
// Libraries that keep caches for the life of the process and free none of them at exit; those
// are no leaks of ours (a benchmark built with the sanitizers still reports everything else).
const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
}
