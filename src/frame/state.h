#pragma once
// Process-wide state of the library: created empty when the library is loaded, never cleared
// by UnLoad. Each item belongs to the subsystem named beside it; nothing else survives
// between export calls.
//
//   item                                   owner
//   entry values g_stringsize, g_stacktop,  frame (frame/stack.h)
//     g_variables
//   module handle                          dll (recorded by DllMain, not read)
