// Which standard outputs keep the end's report (redirected) and which leave
// the window as the console.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/window/window_console.h"

namespace tilepad {
namespace {

// One kind of output and the answer expected for it. `what` is also the test's name, so it must be
// unique and made of letters and digits.
struct OutputCase {
    const char* what;
    std::function<int(std::vector<int>&)> open;  // returns the fd to test; every fd opened goes in the list
    bool redirected;
};

// GoogleTest finds this by argument lookup and prints the case by name instead of dumping the
// bytes of the struct.
void PrintTo(const OutputCase& c, std::ostream* out) { *out << c.what; }

class OutputKinds : public ::testing::TestWithParam<OutputCase> {};

TEST_P(OutputKinds, OnlyAFileOrAPipeIsRedirected) {
    std::vector<int> fds;
    const int fd = GetParam().open(fds);
    // An opener returns -1 when its setup fails, which stops the test here. A bad descriptor would
    // otherwise be judged as if it were the output.
    ASSERT_GE(fd, 0) << GetParam().what;
    EXPECT_EQ(OutputIsRedirected(fd), GetParam().redirected);
    for (int f : fds) close(f);
}

INSTANTIATE_TEST_SUITE_P(
    StandardOutput, OutputKinds,
    ::testing::Values(
        OutputCase{"RegularFile",
                   [](std::vector<int>& fds) {
                       // mkstemp writes the name it chose over the X's, so this has to be an array
                       // and not a pointer to a literal.
                       char name[] = "/tmp/tilepad-out-XXXXXX";
                       const int fd = mkstemp(name);
                       // The open descriptor keeps the file alive and regular after its name is
                       // gone, and nothing stays in /tmp even if the test stops early.
                       unlink(name);
                       fds.push_back(fd);
                       return fd;
                   },
                   true},
        OutputCase{"Pipe",
                   [](std::vector<int>& fds) {
                       int ends[2];
                       if (pipe(ends) != 0) return -1;
                       fds = {ends[0], ends[1]};
                       // The write end is tested, since that is what a program has as its output.
                       return ends[1];
                   },
                   true},
        OutputCase{"NamedPipe",
                   [](std::vector<int>& fds) {
                       char dir[] = "/tmp/tilepad-fifo-XXXXXX";
                       if (mkdtemp(dir) == nullptr) return -1;
                       const std::string path = std::string(dir) + "/out";
                       if (mkfifo(path.c_str(), 0600) != 0) return -1;
                       // The reader has to be opened first: opening a FIFO for writing with
                       // O_NONBLOCK fails while nobody has it open for reading.
                       const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
                       const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
                       // Both ends are open by now, so the name can go, and the folder must be
                       // empty before rmdir can remove it.
                       unlink(path.c_str());
                       rmdir(dir);
                       fds = {reader, fd};
                       return fd;
                   },
                   true},
        OutputCase{"DevNull",
                   [](std::vector<int>& fds) {
                       const int fd = open("/dev/null", O_WRONLY);
                       fds.push_back(fd);
                       return fd;
                   },
                   false},
        OutputCase{"Socket",
                   [](std::vector<int>& fds) {
                       int ends[2];
                       if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return -1;
                       fds = {ends[0], ends[1]};
                       return ends[1];
                   },
                   false},
        OutputCase{"Terminal",
                   [](std::vector<int>& fds) {
                       int master = -1, slave = -1;
                       if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return -1;
                       fds = {master, slave};
                       // The slave side is the terminal that a program would write to.
                       return slave;
                   },
                   false},
        OutputCase{"Closed",
                   [](std::vector<int>& fds) {
                       // The number stays at or above 0 and passes the check in the test, but no
                       // longer stands for an open file. It is kept off the list so that it is not
                       // closed twice.
                       const int fd = open("/dev/null", O_WRONLY);
                       close(fd);
                       (void)fds;
                       return fd;
                   },
                   false}),
    [](const ::testing::TestParamInfo<OutputCase>& p) { return std::string(p.param.what); });

}  // namespace
}  // namespace tilepad
