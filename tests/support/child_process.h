// Checks run in a forked child that first changes what it is allowed to do:
// a mount namespace of its own, or the unprivileged user nobody.
#pragma once

#include <functional>

namespace tilepad::testing {

// Exit codes of a child that could not set itself up.
inline constexpr int kNoMount = 77;
inline constexpr int kNoUser = 78;

// Runs body in a forked child, after setup (false: cannot be done here,
// setupFailure is the child's exit code); the child's own checks report
// there, and the child fails when any of them did. Gives its exit code.
int InChild(const std::function<bool()>& setup, int setupFailure, const std::function<void()>& body);

// A mount namespace of the child's own, so its mounts go with it.
bool PrivateMounts();

// The user and group nobody, without supplementary groups.
bool BecomeNobody();

// Another user (and a group of the same number), without supplementary groups.
bool BecomeUser(unsigned user);

}  // namespace tilepad::testing
