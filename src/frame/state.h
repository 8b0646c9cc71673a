#pragma once
// Process-wide state of the library: created empty when the library is loaded, never cleared
// by UnLoad. Each item belongs to the subsystem named beside it; nothing else survives
// between export calls.
//
//   item                                   owner
//   entry values g_stringsize, g_stacktop,  frame (frame/stack.h)
//     g_variables
//   module handle                          dll (recorded by DllMain, not read)
//   AddedList, RawItemList                 apps (apps/app_list.h, ProcessAppLists): filled by
//                                            ParseAddInstall, read by GetAdded*, GetItemList,
//                                            GetRawItemList; no lock, one script thread at a time
//   g_reportsInFlight, g_reportLock,       stats (stats/counters.h): events not yet reported
//     g_finishEvent                          (interlocked), the lock serialising report workers
//                                            (made once, never deleted), the finish event of
//                                            the latest InstUnInstInit (earlier ones stay open);
//                                            with them g_configLock (stats/counters.cpp), which
//                                            guards the script's StatsConfig texts
//   StatsConfig                            stats (stats/record.h, GetStatsConfig): created on
//                                            first use with the machine facts, script settings
//                                            overwritten by each InstUnInstInit; script thread
//   g_libraryLock + its creation flag      stats (stats/encoding.h): the Clock made once by the
//                                            thread that wins the interlocked exchange
//   MAC text and tag, last millisecond,    stats (stats/encoding.cpp): touched only with
//     counter, clock base                    g_libraryLock held; set once (MAC, clock base)
