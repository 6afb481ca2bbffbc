// Numbered service failures. A console or file service that cannot do its work
// raises a ServiceError; the one place that reports failures catches it.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>

namespace tilepad {

// Where in the editor's code the failing service was called, shown in the
// report as SSSS:OOOO. Fixed for each call site, different between them.
struct ErrorAddress {
    std::uint16_t segment = 0;
    std::uint16_t offset = 0;
};

ErrorAddress AddressOf(const std::source_location& site);

// See docs/deliberate.md, C4.
// A plain value, not a std::exception: it is only ever caught as itself, and
// without a vtable it can be raised even where no file descriptor is left
// (the sanitizers' type checks of polymorphic objects need one).
class ServiceError {
public:
    ServiceError(int number, ErrorAddress address) : number_(number), address_(address) {}
    int Number() const { return number_; }
    ErrorAddress Address() const { return address_; }

private:
    int number_;
    ErrorAddress address_;
};

[[noreturn]] void RaiseError(int number, const std::source_location& site);

// The message of an error number, or "Unprintable error" when it has none.
std::string ErrorMessage(int number);

// Error numbers the services raise.
namespace err {
inline constexpr int IllegalFunctionCall = 5;
inline constexpr int Overflow = 6;
inline constexpr int OutOfMemory = 7;
inline constexpr int TypeMismatch = 13;
inline constexpr int OutOfStringSpace = 14;
inline constexpr int DeviceFault = 25;
inline constexpr int BadFileNameOrNumber = 52;
inline constexpr int FileNotFound = 53;
inline constexpr int BadFileMode = 54;
inline constexpr int FileAlreadyOpen = 55;
inline constexpr int DeviceIoError = 57;
inline constexpr int DiskFull = 61;
inline constexpr int InputPastEnd = 62;
inline constexpr int BadFileName = 64;
inline constexpr int TooManyFiles = 67;
inline constexpr int DeviceUnavailable = 68;
inline constexpr int PermissionDenied = 70;
inline constexpr int DiskNotReady = 71;
inline constexpr int DiskMediaError = 72;
inline constexpr int PathFileAccessError = 75;
inline constexpr int PathNotFound = 76;
}  // namespace err

}  // namespace tilepad
