/* keep_loaded.c -- preloaded into every process of the sanitizer test run: dlclose does nothing.
 *
 * SDL, Mesa and the audio back ends load parts of themselves with dlopen and unload them again
 * before the process exits. LeakSanitizer looks for leaks only at exit, when those libraries are
 * gone, and can then neither name the code that allocated nor match a suppression against it.
 * Kept loaded, every leak report names its library. */
int dlclose(void* handle) {
  (void)handle;
  return 0;
}
