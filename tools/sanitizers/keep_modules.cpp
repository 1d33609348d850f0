// Linked into the tests of the AddressSanitizer build only. Libraries the system loads at run time
// (the GL driver module) are never unloaded: LeakSanitizer then still knows which library a block
// it reports at exit came from (and the library's own data still points at what it keeps), so
// lsan.supp can name the library instead of an unknown module. The process's end unloads them.
extern "C" int dlclose(void*) {
    return 0;
}
