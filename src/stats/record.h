#pragma once
// The statistics record: one line of key=value fields joined by the grave accent, built from
// the process-wide StatsConfig and the fields of one event.
#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "report_format/report_format.h"

namespace quillet {

// Settings the script gives through InstUnInstInit (narrow texts in the ANSI code page, kept
// byte for byte) and machine facts gathered once when the configuration is created.
struct StatsConfig {
  std::string reportUrl;    // at most 1023 bytes
  std::string appKey;       // at most 127 bytes
  std::string logType;      // at most 127 bytes
  std::string machineId;    // MD5 of the upper-cased plain MAC, 32 hex digits; empty without one
  std::int32_t productId = 0;
  std::string version;      // at most 127 bytes
  std::string osVersion;    // kernel32's FileVersion, UTF-8
  std::string resolution;   // "W x H"
  std::string macText;      // colon form; empty without a physical adapter
  std::string channelInfo;  // at most 127 bytes
};

// The process-wide configuration, created (and the machine facts gathered) by the first
// call. Created and written on the script's thread before any report worker starts.
StatsConfig& GetStatsConfig(const Platform& platform);

// Gathers the machine facts into `config` (osVersion, resolution, machineId, macText).
void GatherMachineFacts(const Platform& platform, StatsConfig& config);

// kernel32's FileVersion text shaped for the record: with more than two non-empty pieces
// between dots, the first three joined by ","; otherwise the text itself.
std::u16string ShapeOsVersion(const std::u16string& fileVersion);

// The record's machine and product part, the same for every event of a run: lt, tm, uuid,
// ver, pro_id, os, resolution, mac, channel_info, re_type=2.
std::string BuildStatsRecord(const Platform& platform, const StatsConfig& config);

// Forgets the process-wide configuration, so a test starts as a new process does.
void ResetStatsConfigForTests();

}  // namespace quillet
