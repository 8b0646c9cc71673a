#pragma once
// System error codes as the logic sees them: one integer type, the Win32 values, defined once.
// Every error constant of the library is here.
//
// Three kinds of result travel through the code, and each keeps to its own:
// - SysError: what a platform call or a step inside the library failed with, 0 for success.
//   Interfaces give it through LastError() (or return it); the HTTP exchange, SplitUrl and
//   SendHttpRequest return it (SendHttpRequest also -1 for a method it does not send). It never
//   reaches a script as a number.
// - The script's results: the text an export pushes. The status exports push "0" for done and
//   "-1" for refused or failed (the downloads, AsynchronousCall, the process and service
//   exports; IsValidPath adds "-2"), and the logic behind them (DownloadToFile,
//   FindProcessByName, StartServiceByName, ...) returns that 0 or -1 as an int, turning any
//   SysError into -1 where it is decided. Other exports push their own texts ("1"/"0",
//   "error", "", a number), as the README's tables say.
// - The statistics codes (StatsResult in stats/report_delivery.h, 0 to 8): the outcome of one
//   report, seen by its tests and never by the script.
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
constexpr SysError kErrorHttpOperationCancelled = 12017;  // ERROR_WINHTTP_OPERATION_CANCELLED
constexpr SysError kErrorServiceAlreadyRunning = 1056;  // ERROR_SERVICE_ALREADY_RUNNING
constexpr SysError kErrorServiceNotActive = 1062;   // ERROR_SERVICE_NOT_ACTIVE
constexpr SysError kErrorTimeout = 1460;            // ERROR_TIMEOUT
constexpr SysError kErrorHttpTimeout = 12002;       // ERROR_WINHTTP_TIMEOUT
constexpr SysError kErrorHttpInternal = 12004;      // ERROR_WINHTTP_INTERNAL_ERROR
constexpr SysError kErrorHttpInvalidUrl = 12005;    // ERROR_WINHTTP_INVALID_URL
constexpr SysError kErrorHttpUnrecognizedScheme = 12006;  // ERROR_WINHTTP_UNRECOGNIZED_SCHEME
constexpr SysError kErrorHttpLoginFailure = 12015;  // ERROR_WINHTTP_LOGIN_FAILURE
constexpr SysError kErrorHttpIncorrectHandleState = 12019;  // ERROR_WINHTTP_INCORRECT_HANDLE_STATE
constexpr SysError kErrorHttpCannotConnect = 12029;  // ERROR_WINHTTP_CANNOT_CONNECT
constexpr SysError kErrorHttpHeaderNotFound = 12150;  // ERROR_WINHTTP_HEADER_NOT_FOUND
// An answer that breaks its own framing: a body that ended before its announced length, a
// Content-Length that is no clean number, or two that differ.
constexpr SysError kErrorHttpInvalidServerResponse = 12152;  // ERROR_WINHTTP_INVALID_SERVER_RESPONSE
constexpr SysError kErrorHttpAutodetectionFailed = 12180;  // ERROR_WINHTTP_AUTODETECTION_FAILED

}  // namespace quillet
