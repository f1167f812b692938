#pragma once
// The MP3 encoder's BladeEnc-style interface (six entry points and the configuration record in
// its LAME form), as the editor's saving code calls it. Our own thin adapter over libmp3lame
// implements it; the editor binds it when an MP3 is saved, and the adapter then loads
// libmp3lame by name, so a machine without LAME still runs the editor and only the MP3 saving is
// refused.
#include <cstdint>
#include <string>
#include <vector>

namespace wavesmith {

using BE_ERR = uint32_t;
using HBE_STREAM = uintptr_t;

inline constexpr BE_ERR BE_ERR_SUCCESSFUL = 0;
inline constexpr BE_ERR BE_ERR_INVALID_FORMAT = 1;
inline constexpr BE_ERR BE_ERR_INVALID_FORMAT_PARAMETERS = 2;
inline constexpr BE_ERR BE_ERR_NO_MORE_HANDLES = 3;
inline constexpr BE_ERR BE_ERR_INVALID_HANDLE = 4;
inline constexpr BE_ERR BE_ERR_BUFFER_TOO_SMALL = 5;

inline constexpr uint32_t BE_CONFIG_LAME = 256;
inline constexpr int32_t BE_MP3_MODE_MONO = 3;
inline constexpr int32_t LQP_NORMAL_QUALITY = 0;
inline constexpr int32_t LQP_LOW_QUALITY = 1;
inline constexpr int32_t LQP_HIGH_QUALITY = 2;
inline constexpr uint32_t MPEG1 = 1;
inline constexpr int32_t VBR_METHOD_DEFAULT = 0;
inline constexpr int32_t VBR_METHOD_OLD = 1;
inline constexpr int32_t VBR_METHOD_NEW = 2;

// The configuration record in its LAME form (header version 1): 332 bytes, zeroed before use.
struct BE_CONFIG {
  uint32_t dwConfig;
  uint32_t dwStructVersion;
  uint32_t dwStructSize;
  uint32_t dwSampleRate;
  uint32_t dwReSampleRate;
  int32_t nMode;
  uint32_t dwBitrate;
  uint32_t dwMaxBitrate;
  int32_t nPreset;
  uint32_t dwMpegVersion;
  int32_t bWriteVBRHeader;
  int32_t bEnableVBR;
  int32_t nVBRQuality;
  int32_t nVbrMethod;
  uint8_t btReserved[276];
};
static_assert(sizeof(BE_CONFIG) == 332);

struct BE_VERSION {
  uint8_t byDLLMajorVersion, byDLLMinorVersion;
  uint8_t byMajorVersion, byMinorVersion;
};

// The six entry points, bound by name.
struct BladeEncEntryPoints {
  BE_ERR (*beInitStream)(BE_CONFIG* config, uint32_t* samples, uint32_t* bufferSize, HBE_STREAM* stream) = nullptr;
  BE_ERR (*beEncodeChunk)(HBE_STREAM stream, uint32_t samples, const int16_t* in, uint8_t* out,
                          uint32_t* outBytes) = nullptr;
  BE_ERR (*beDeinitStream)(HBE_STREAM stream, uint8_t* out, uint32_t* outBytes) = nullptr;
  BE_ERR (*beCloseStream)(HBE_STREAM stream) = nullptr;
  void (*beVersion)(BE_VERSION* version) = nullptr;
  BE_ERR (*beWriteVBRHeader)(const char* mp3File) = nullptr;
};

enum class EncoderLoad { Loaded, NoLibrary, NoEntryPoints };

// Loads libmp3lame (by name, through the loader's normal search) and binds the six entry points
// by name. It stays loaded.
EncoderLoad LoadBladeEnc(BladeEncEntryPoints& entryPoints);

// The library name the adapter loads; tests name a missing library or one without LAME in it.
void SetLameLibraryName(const std::string& name);
std::string LameLibraryName();

// While on, every call of the entry points is logged ("beEncodeChunk 500": the name and the
// sample count for the encoder's chunks).
void RecordBladeEncCalls(bool on);
std::vector<std::string> RecordedBladeEncCalls();

}  // namespace wavesmith
