// glibc's newlocale leaks the search path it builds from LOCPATH, which the
// locale tests set; nothing of ours is involved, so the sanitizer ignores it.
extern "C" const char* __lsan_default_suppressions() { return "leak:__argz_add_sep\n"; }
