/*
 * Turns a thrown ServiceError into its number; other exceptions pass through to the caller.
 */
#include "support/error_of.h"

#include "base/errors.h"

namespace tilepad::testing {

int ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const ServiceError& e) {
        return e.Number();
    }
    return 0;
}

}  // namespace tilepad::testing
