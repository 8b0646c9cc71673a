#pragma once
// System error codes as the logic sees them: one integer type, the Win32 values, defined once.
#include <cstdint>

namespace quillet {

using SysError = std::uint32_t;

constexpr SysError kErrorSuccess = 0;
constexpr SysError kErrorFileNotFound = 2;          // ERROR_FILE_NOT_FOUND
constexpr SysError kErrorPathNotFound = 3;          // ERROR_PATH_NOT_FOUND
constexpr SysError kErrorAccessDenied = 5;          // ERROR_ACCESS_DENIED
constexpr SysError kErrorInvalidHandle = 6;         // ERROR_INVALID_HANDLE
constexpr SysError kErrorNotEnoughMemory = 8;       // ERROR_NOT_ENOUGH_MEMORY
constexpr SysError kErrorSharingViolation = 32;     // ERROR_SHARING_VIOLATION
constexpr SysError kErrorHandleEof = 38;            // ERROR_HANDLE_EOF
constexpr SysError kErrorInvalidParameter = 87;     // ERROR_INVALID_PARAMETER
constexpr SysError kErrorBufferOverflow = 111;      // ERROR_BUFFER_OVERFLOW
constexpr SysError kErrorInsufficientBuffer = 122;  // ERROR_INSUFFICIENT_BUFFER
constexpr SysError kErrorAlreadyExists = 183;       // ERROR_ALREADY_EXISTS
constexpr SysError kErrorMoreData = 234;            // ERROR_MORE_DATA
constexpr SysError kErrorNoMoreItems = 259;         // ERROR_NO_MORE_ITEMS
constexpr SysError kErrorNoAccess = 998;            // ERROR_NOACCESS
constexpr SysError kErrorCancelled = 1223;          // ERROR_CANCELLED
constexpr SysError kErrorTimeout = 1460;            // ERROR_TIMEOUT
constexpr SysError kErrorHttpTimeout = 12002;       // ERROR_WINHTTP_TIMEOUT
constexpr SysError kErrorHttpInternal = 12004;      // ERROR_WINHTTP_INTERNAL_ERROR
constexpr SysError kErrorHttpInvalidUrl = 12005;    // ERROR_WINHTTP_INVALID_URL
constexpr SysError kErrorHttpUnrecognizedScheme = 12006;  // ERROR_WINHTTP_UNRECOGNIZED_SCHEME
constexpr SysError kErrorHttpIncorrectHandleState = 12019;  // ERROR_WINHTTP_INCORRECT_HANDLE_STATE
constexpr SysError kErrorHttpCannotConnect = 12029;  // ERROR_WINHTTP_CANNOT_CONNECT
constexpr SysError kErrorHttpHeaderNotFound = 12150;  // ERROR_WINHTTP_HEADER_NOT_FOUND

}  // namespace quillet
