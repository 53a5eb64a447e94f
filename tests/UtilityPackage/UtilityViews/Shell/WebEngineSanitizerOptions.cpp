// Qt WebEngine's Chromium frees some of its own objects through a base type of another size
// (WebContentsAdapter teardown), which AddressSanitizer reports as a new/delete type mismatch in
// the library, not in our code. Only this program, which runs the engine, turns that one check
// off; ASAN_OPTIONS from the environment still apply on top.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }
