// Small stand-ins for pieces of the static C++ runtime, which would otherwise make up
// about half of the DLL. The linker takes a symbol defined here before it looks in the runtime
// archives, so the archive members that define (and drag in) the originals are never linked.
//
// - The terminate handler: the runtime's default one names the escaping exception's type on
//   stderr, and brings the whole name demangler and MinGW's own printf for that. Nothing is
//   meant to reach it here (every export and every worker catches everything), so it ends the
//   process at once, as std::terminate's default does, without the report.
// - The std::__throw_* helpers that the standard containers and strings call: the runtime's
//   ones build logic_error and its kin from copy-on-write strings, which brings a second string
//   implementation (and random_device through it). Here each raises std::bad_alloc instead: the
//   library handles every standard-library failure as a failed allocation (a size past
//   max_size is one), so the export's failure result still comes out. A bad cast or typeid
//   needs type information, which no class here carries, and a bad array length is a failed
//   allocation already: their own classes would bring three more archive members. For the
//   same reason a new[] whose length is past what fits raises std::bad_alloc here.
// - MinGW's printf family: its own C99 formatter (with a floating-point converter) is replaced
//   by the system C runtime's (msvcrt.dll, imported anyway), which formats every conversion this
//   library uses (%d %u %x %lu %s %.2f with flags and widths) the same way. The length it needs
//   is counted by the system runtime's _vscprintf, found as MinGW's import library finds it,
//   without that library's emulation for systems that lack it (every one we run on has it).
// - MinGW's pass over the pseudo-relocations at load, which patches references to data that a
//   system DLL exports and the code took without declaring it imported. The link refuses such
//   references (--disable-auto-import, cmake/windows.cmake), so there is never one to
//   patch; the original brings a section walk and an error report through stdio (about 2 KB).
// - The C personality routine on 32 bits. Optimising at link time, the compiler gives the
//   routine of C to each function whose exception regions are all clean-ups (any routine runs
//   those alike), so the DLL would link two; here the C one is the C++ one (about 1 KB).
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <typeinfo>
#include <unwind.h>

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

namespace std {
void __throw_bad_alloc() { throw bad_alloc(); }
void __throw_bad_array_new_length() { throw bad_alloc(); }
void __throw_bad_cast() { throw bad_alloc(); }
void __throw_bad_typeid() { throw bad_alloc(); }
void __throw_bad_exception() { throw bad_alloc(); }
void __throw_logic_error(const char*) { throw bad_alloc(); }
void __throw_domain_error(const char*) { throw bad_alloc(); }
void __throw_invalid_argument(const char*) { throw bad_alloc(); }
void __throw_length_error(const char*) { throw bad_alloc(); }
void __throw_out_of_range(const char*) { throw bad_alloc(); }
void __throw_out_of_range_fmt(const char*, ...) { throw bad_alloc(); }
void __throw_runtime_error(const char*) { throw bad_alloc(); }
void __throw_range_error(const char*) { throw bad_alloc(); }
void __throw_overflow_error(const char*) { throw bad_alloc(); }
void __throw_underflow_error(const char*) { throw bad_alloc(); }
}  // namespace std

namespace {

// The system runtime's count of what a format needs (msvcrt.dll is loaded: the DLL imports it).
int Needed(const char* format, va_list args) {
  using Count = int(__cdecl*)(const char*, va_list);
  static const Count count = reinterpret_cast<Count>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"msvcrt.dll"), "_vscprintf")));
  return count(format, args);
}

}  // namespace

extern "C" {

void _pei386_runtime_relocator() {}

void __cxa_throw_bad_array_new_length() { throw std::bad_alloc(); }

// C99 semantics over the system runtime: the result is the length the whole text needs, and a
// buffer of at least one byte always ends terminated, however short it is.
int __cdecl __mingw_vsnprintf(char* buffer, std::size_t size, const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  int needed = Needed(format, again);
  va_end(again);
  if (size > 0) {
    int written = _vsnprintf(buffer, size, format, args);
    if (written < 0 || static_cast<std::size_t>(written) >= size) buffer[size - 1] = 0;
  }
  return needed;
}

int __cdecl __mingw_vsprintf(char* buffer, const char* format, va_list args) {
  return __ms_vsprintf(buffer, format, args);
}

int __cdecl __mingw_vfprintf(std::FILE* stream, const char* format, va_list args) {
  return __ms_vfprintf(stream, format, args);
}

int __cdecl __mingw_vprintf(const char* format, va_list args) { return __ms_vprintf(format, args); }

}  // extern "C"

#ifndef __SEH__
extern "C" {
_Unwind_Reason_Code __gxx_personality_v0(int, _Unwind_Action, _Unwind_Exception_Class, _Unwind_Exception*,
                                         _Unwind_Context*);

// Kept through the link-time optimisation, which names it only in the code it emits.
__attribute__((used)) _Unwind_Reason_Code __gcc_personality_v0(int version, _Unwind_Action actions,
                                                                _Unwind_Exception_Class kind,
                                                                _Unwind_Exception* exception,
                                                                _Unwind_Context* context) {
  return __gxx_personality_v0(version, actions, kind, exception, context);
}
}  // extern "C"
#endif
