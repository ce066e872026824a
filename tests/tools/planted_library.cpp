// A library another user plants for root to load: loading it (its constructor runs) writes the
// effective user id it was loaded as into the file QORVA_PLANTED_MARK names.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

__attribute__((constructor)) static void markLoaded() {
    const char* mark = std::getenv("QORVA_PLANTED_MARK");
    if (!mark || !*mark) return;
    const int fd = ::open(mark, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    char text[32];
    const int n = std::snprintf(text, sizeof text, "euid %u\n", static_cast<unsigned>(::geteuid()));
    [[maybe_unused]] const ssize_t written = ::write(fd, text, static_cast<std::size_t>(n));
    ::close(fd);
}
