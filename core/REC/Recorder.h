#pragma once
// The library's recorder: at most one qzRecorder with its FileWriter2, made by REC_Start and
// destroyed by REC_Stop; the export layer calls these behind its exports of the same names.
// Both always return 0; failures show only in the log and in the file.
#include <cstddef>
#include <cstdint>

namespace qzcore {

inline constexpr uint32_t kRecStopWaitMs = 10000;

// Records at 16000 Hz, 16 bits, mono into path; comment may be null. A recording that is
// running is first stopped and written, as REC_Stop does.
int32_t REC_Start(const char16_t* path, const char* comment);
int32_t REC_Stop();
// The running recording's captured bytes, 0 without one (tests and benchmarks).
size_t RecordedBytes();

}  // namespace qzcore
