# Build settings shared with peers of the library. They become compile definitions of the logic.
set(QUILLET_SETTING_DEFINITIONS)

# The fixed tail of every statistics report checksum: MD5(app key + machine id + sequence id +
# this text). It must equal the statistics server's suffix, or the server rejects every report.
# 11 printable ASCII characters; space, '"' and '\' are not accepted here.
set(QUILLET_STATS_CHECKSUM_SUFFIX "Qu1ll3tStat" CACHE STRING
    "Statistics report checksum suffix (11 printable ASCII characters, equal to the statistics server's)")
string(LENGTH "${QUILLET_STATS_CHECKSUM_SUFFIX}" _quillet_suffix_length)
if(NOT _quillet_suffix_length EQUAL 11 OR QUILLET_STATS_CHECKSUM_SUFFIX MATCHES "[^!-~]"
   OR QUILLET_STATS_CHECKSUM_SUFFIX MATCHES "[\"\\]")
  message(FATAL_ERROR "QUILLET_STATS_CHECKSUM_SUFFIX must be 11 printable ASCII characters without space, '\"' or '\\'")
endif()
list(APPEND QUILLET_SETTING_DEFINITIONS QUILLET_STATS_CHECKSUM_SUFFIX="${QUILLET_STATS_CHECKSUM_SUFFIX}")
