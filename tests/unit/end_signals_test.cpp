// The end signals every host shares: the first is noted and wakes the host
// through the self-pipe; a second one soon after is the same request sent
// twice; a second one later ends the process at once, after the host's last
// words. Each case runs in a child of its own, so the test
// process keeps its own signal handling.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "platform/shared/end_signals.h"

namespace tilepad {
namespace {

int reportFd = -1;

extern "C" void SayLastWords() {
    const char byte = 'L';
    [[maybe_unused]] const ssize_t n = write(reportFd, &byte, 1);
}

// What the child reported through the pipe, and how it ended.
struct ChildEnd {
    std::string said;
    int status = 0;
};

template <class Body>
ChildEnd RunChild(Body body) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        reportFd = fds[1];
        body();
        _exit(0);
    }
    close(fds[1]);
    ChildEnd end;
    char buffer[64];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) end.said.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    waitpid(pid, &end.status, 0);
    return end;
}

void Say(char c) { [[maybe_unused]] const ssize_t n = write(reportFd, &c, 1); }

TEST(EndSignals, TheFirstIsNotedAndWakesTheSecondEndsAfterTheLastWords) {
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        const ChildEnd end = RunChild([number] {
            std::string error;
            if (!InstallEndSignals(error)) Say('E');
            SetEndSignalLastWords(SayLastWords);
            if (!EndSignalReceived()) Say('0');
            raise(number);
            if (EndSignalReceived()) Say('1');
            pollfd wake{EndSignalWakeFd(), POLLIN, 0};
            if (poll(&wake, 1, 0) == 1) Say('W');
            DrainEndSignalWake();
            if (poll(&wake, 1, 0) == 0) Say('D');
            raise(number);  // at once: the same request again
            Say('2');
            usleep(1'100'000);
            raise(number);
            Say('S');  // survived the later one
        });
        EXPECT_EQ(end.said, "01WD2L") << number;
        ASSERT_TRUE(WIFSIGNALED(end.status)) << number;
        EXPECT_EQ(WTERMSIG(end.status), number);
    }
}

// A second signal of another kind is one too: at once the same request,
// later the end.
TEST(EndSignals, ASecondOfAnotherKindEndsAsWell) {
    const ChildEnd end = RunChild([] {
        std::string error;
        InstallEndSignals(error);
        raise(SIGTERM);
        raise(SIGHUP);  // a logout's pair
        Say('1');
        usleep(1'100'000);
        raise(SIGHUP);
        Say('S');
    });
    EXPECT_EQ(end.said, "1");
    ASSERT_TRUE(WIFSIGNALED(end.status));
    EXPECT_EQ(WTERMSIG(end.status), SIGHUP);
}

}  // namespace
}  // namespace tilepad
