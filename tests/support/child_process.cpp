/*
 * Forks the test process, lets the child isolate its mounts or drop its rights before the checks
 * run there, and turns the wait status into one number for the parent.
 */
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace tilepad::testing {

int InChild(const std::function<bool()>& setup, int setupFailure, const std::function<void()>& body) {
    // Text still buffered here would be copied into the child and printed a second time when the
    // child flushes.
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!setup()) ::_exit(setupFailure);
        body();
        std::fflush(stdout);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by signal 11 gives 128 + 11 = 139, apart from the setup codes 77 and 78.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool PrivateMounts() {
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

bool BecomeNobody() { return BecomeUser(65534); }

// Groups go first: after setuid the process no longer has the right to change them.
bool BecomeUser(unsigned user) {
    return ::setgroups(0, nullptr) == 0 && ::setgid(user) == 0 && ::setuid(user) == 0 && ::geteuid() != 0;
}

}  // namespace tilepad::testing
