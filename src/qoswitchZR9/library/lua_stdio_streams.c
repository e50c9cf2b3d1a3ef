/* Debian's static Lua archives are compiled for executables: their references to stdin, stdout and
 * stderr cannot be resolved from a shared library. The library gives them hidden copies of the three
 * stream pointers, taken from the C library when it loads. */
#include <dlfcn.h>

struct _IO_FILE;

__attribute__((visibility("hidden"))) struct _IO_FILE* stdin;
__attribute__((visibility("hidden"))) struct _IO_FILE* stdout;
__attribute__((visibility("hidden"))) struct _IO_FILE* stderr;

static struct _IO_FILE* processStream(const char* name) {
    struct _IO_FILE** stream = (struct _IO_FILE**)dlsym(RTLD_DEFAULT, name);
    return stream == 0 ? 0 : *stream;
}

__attribute__((constructor)) static void bindStreams(void) {
    stdin = processStream("stdin");
    stdout = processStream("stdout");
    stderr = processStream("stderr");
}
