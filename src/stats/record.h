#pragma once
// The statistics record's inputs on the sender's side: the script's settings and the machine
// facts, and the record built from them.
#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "report_format/report_format.h"

namespace quillet {

// Settings the script gives through InstUnInstInit: narrow texts in the ANSI code page, kept
// byte for byte.
struct StatsSettings {
  std::string reportUrl;  // at most 1023 bytes
  std::string appKey;     // at most 127 bytes
  std::string logType;    // at most 127 bytes
  std::int32_t productId = 0;
  std::string version;      // at most 127 bytes
  std::string channelInfo;  // at most 127 bytes
};

// Facts about the machine, gathered once per process from one look at its adapters.
struct MachineFacts {
  std::string osVersion;   // kernel32's FileVersion, UTF-8
  std::string resolution;  // "W x H"
  std::string macText;     // the smallest physical MAC in colon form; empty without one
  std::string machineId;   // MachineId of that MAC; empty without one
  std::string macTag;      // MacTag of that MAC, for the sequence ids; empty without one
};

struct StatsConfig {
  StatsSettings settings;
  MachineFacts machine;
};

MachineFacts GatherMachineFacts(const Platform& platform);

// kernel32's FileVersion text shaped for the record: with more than two non-empty pieces
// between dots, the first three joined by ","; otherwise the text itself.
std::u16string ShapeOsVersion(const std::u16string& fileVersion);

// The record's machine and product part, the same for every event of a run: lt, tm (now),
// uuid, ver, pro_id, os, resolution, mac, channel_info, re_type=2.
std::string BuildStatsRecord(const Platform& platform, const StatsConfig& config);

}  // namespace quillet
