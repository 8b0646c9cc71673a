; FileContentCheckSumChecker in a real installer: the four kinds against the reference tools' values,
; upper-case and wrong expected texts, CRC texts without leading zeros, unknown selectors,
; a missing file, a file held open for writing, and a file name outside ASCII.
!include quillet_test.nsh

!macro Check label file expected kind result
  !insertmacro QSentinel
  Quillet::FileContentCheckSumChecker "${file}" "${expected}" "${kind}"
  !insertmacro QExpectTop "${label}" "${result}"
  !insertmacro QExpectSentinel "${label}"
!macroend

Section
  !insertmacro QBegin

  !insertmacro Check "empty md5" "${DIR}\empty.bin" "d41d8cd98f00b204e9800998ecf8427e" 0 1
  !insertmacro Check "empty sha1" "${DIR}\empty.bin" "da39a3ee5e6b4b0d3255bfef95601890afd80709" 1 1
  !insertmacro Check "empty crc" "${DIR}\empty.bin" "0" 2 1
  !insertmacro Check "digits md5" "${DIR}\digits.txt" "25f9e794323b453885f5181f1b624d0b" 0 1
  !insertmacro Check "digits md5 upper" "${DIR}\digits.txt" "25F9E794323B453885F5181F1B624D0B" 0 1
  !insertmacro Check "digits md5 wrong" "${DIR}\digits.txt" "25f9e794323b453885f5181f1b624d0c" 0 0
  !insertmacro Check "digits sha1" "${DIR}\digits.txt" "f7c3bc1d808e04732adf679965ccc34ca7ae3441" 1 1
  !insertmacro Check "digits sha1 upper" "${DIR}\digits.txt" "F7C3BC1D808E04732ADF679965CCC34CA7AE3441" 1 1
  !insertmacro Check "digits sha1 wrong" "${DIR}\digits.txt" "f7c3bc1d808e04732adf679965ccc34ca7ae3440" 1 0
  !insertmacro Check "digits md5 as sha1" "${DIR}\digits.txt" "25f9e794323b453885f5181f1b624d0b" 1 0
  !insertmacro Check "digits crc" "${DIR}\digits.txt" "cbf43926" 2 1
  ; A path of 260 characters is checked; one character more is refused, never cut to name that file.
  !insertmacro Check "path of 260" "${AT260}" "cbf43926" 2 1
  !insertmacro Check "path of 261" "${AT260}q" "cbf43926" 2 0
  !insertmacro Check "digits crc upper" "${DIR}\digits.txt" "CBF43926" 2 1
  !insertmacro Check "digits crc wrong" "${DIR}\digits.txt" "cbf43927" 2 0
  !insertmacro Check "digits crc 0x" "${DIR}\digits.txt" "0xcbf43926" 2 0
  !insertmacro Check "digits crc blank" "${DIR}\digits.txt" " cbf43926" 2 0
  !insertmacro Check "short crc" "${DIR}\short.txt" "12d20a" 2 1
  !insertmacro Check "short crc leading zeros" "${DIR}\short.txt" "0012d20a" 2 0
  !insertmacro Check "big md5" "${DIR}\big.bin" "${BIG_MD5}" 0 1
  !insertmacro Check "big sha1" "${DIR}\big.bin" "${BIG_SHA1}" 1 1
  !insertmacro Check "big crc" "${DIR}\big.bin" "${BIG_CRC}" 2 1
  ; SHA-256 around the padding's edges (55 bytes pad within their block, 56 need another) and a
  ; chunk that ends one byte into a block.
  !insertmacro Check "empty sha256" "${DIR}\empty.bin" "${SHA256_empty}" 3 1
  !insertmacro Check "55 sha256" "${DIR}\s55.bin" "${SHA256_s55}" 3 1
  !insertmacro Check "56 sha256" "${DIR}\s56.bin" "${SHA256_s56}" 3 1
  !insertmacro Check "64 sha256" "${DIR}\s64.bin" "${SHA256_s64}" 3 1
  !insertmacro Check "1 MiB + 1 sha256" "${DIR}\s1m1.bin" "${SHA256_s1m1}" 3 1
  !insertmacro Check "big sha256" "${DIR}\big.bin" "${SHA256_big}" 3 1
  !insertmacro Check "big sha256 upper" "${DIR}\big.bin" "${SHA256_BIG_UPPER}" 3 1
  !insertmacro Check "big sha1 as sha256" "${DIR}\big.bin" "${BIG_SHA1}" 3 0
  !insertmacro Check "55 sha256 of 56" "${DIR}\s55.bin" "${SHA256_s56}" 3 0
  !insertmacro Check "missing sha256" "${DIR}\missing.bin" "${SHA256_empty}" 3 0
  !ifdef ANSI
  ; An ANSI installer names only files whose names its code page holds.
  !insertmacro Check "non-ASCII name" "${DIR}\fé.bin" "${ACCENT_SHA1}" 1 1
  !else
  !insertmacro Check "non-ASCII name" "${DIR}\fé日.bin" "${ACCENT_SHA1}" 1 1
  !endif
  !insertmacro Check "selector 4" "${DIR}\empty.bin" "0" 4 0
  !insertmacro Check "selector 0x2" "${DIR}\digits.txt" "cbf43926" "0x2" 1
  !insertmacro Check "missing md5" "${DIR}\missing.bin" "d41d8cd98f00b204e9800998ecf8427e" 0 0
  !insertmacro Check "missing crc" "${DIR}\missing.bin" "0" 2 0

  ; A file another handle holds open for writing cannot be opened for the check.
  FileOpen $9 "${DIR}\locked.bin" a
  !insertmacro Check "held for writing" "${DIR}\locked.bin" "${LOCKED_CRC}" 2 0
  FileClose $9
  !insertmacro Check "released" "${DIR}\locked.bin" "${LOCKED_CRC}" 2 1

  !insertmacro QExpectEmptyStack "end"
  !insertmacro QEnd
SectionEnd
