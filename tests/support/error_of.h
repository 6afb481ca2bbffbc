// The error number a service call raised.
#pragma once

#include <functional>

namespace tilepad::testing {

// The ServiceError number call raised; 0 when it raised none.
int ErrorOf(const std::function<void()>& call);

}  // namespace tilepad::testing
