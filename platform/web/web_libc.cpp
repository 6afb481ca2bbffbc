// Linux calls the file services use that the browser's C library lacks. The
// level files there live in memory until the page stores them in IndexedDB
// (platform/web/page.js), so starting write-back early has nothing to do.
#include <fcntl.h>

extern "C" int sync_file_range(int, off_t, off_t, unsigned int) { return 0; }
