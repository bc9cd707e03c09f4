// Preloaded into the program on Wayland in the sanitizer build: dlclose leaves every library
// mapped. Mesa unloads its DRI driver when the program's EGL display ends, while the driver's
// static data still points at blocks it allocated; unmapped, those blocks look leaked to
// LeakSanitizer, from an unknown module that no suppression can name. Kept mapped, they are
// reachable, as they are in the driver. The program's own leaks are still found.
extern "C" int dlclose(void *)
{
    return 0;
}
