// SPDX-License-Identifier: MIT
// getenv and secure_getenv for the process they are linked into, in place of
// the C library's (an executable's own definitions come first for every
// library it loads): they read `environ` as the C library does and, while
// watching, note the name of every variable read on a thread other than the
// process's first.
#include "support/getenv_watch.h"

#include <atomic>
#include <cstring>
#include <sys/auxv.h>
#include <sys/syscall.h>
#include <unistd.h>

extern char **environ;

namespace {

constexpr int MAX_NOTED = 256;
constexpr size_t MAX_NAME = 64;
char noted[MAX_NOTED][MAX_NAME];
std::atomic<int> noted_count{0};
std::atomic<bool> watching{false};

char *read_environment(const char *name)
{
    if (watching.load() && pid_t(syscall(SYS_gettid)) != getpid()) {
        const int slot = noted_count.fetch_add(1);
        if (slot < MAX_NOTED) {
            std::strncpy(noted[slot], name, MAX_NAME - 1);
            noted[slot][MAX_NAME - 1] = '\0';
        }
    }
    const size_t length = std::strlen(name);
    for (char **entry = environ; entry && *entry; ++entry) {
        if (std::strncmp(*entry, name, length) == 0 && (*entry)[length] == '=')
            return *entry + length + 1;
    }
    return nullptr;
}

} // namespace

extern "C" char *getenv(const char *name)
{
    return read_environment(name);
}

extern "C" char *secure_getenv(const char *name)
{
    char *value = read_environment(name);
    return getauxval(AT_SECURE) ? nullptr : value;
}

namespace swellguard::test {

void watch_getenv(bool on)
{
    if (on)
        noted_count.store(0);
    watching.store(on);
}

QStringList getenv_off_main_thread()
{
    QStringList names;
    const int count = std::min(noted_count.load(), MAX_NOTED);
    for (int i = 0; i < count; ++i)
        names << QString::fromLatin1(noted[i]);
    return names;
}

} // namespace swellguard::test
