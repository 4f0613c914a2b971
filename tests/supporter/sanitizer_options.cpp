// The web view's engine (Chromium, inside Qt WebEngine) deletes some of its
// own objects through a type of another size, which AddressSanitizer stops
// at whenever a page is torn down. That check is off in this test program
// only, the one that shows web pages; every other check stays on, and the
// other programs keep this one.
extern "C" __attribute__((visibility("default"), used)) const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
