// One writer for every audio file the programs write: WAV (16-bit integer or 32-bit float PCM)
// and FLAC (16-bit, through Debian's libFLAC, in builds that have it: the Windows cross-build has
// not), to a file or to standard output.
//
// A file stays readable whenever the program stops: a seekable WAV has its sizes brought up to
// date after every write, so a program that is killed leaves at most its last write out of them;
// on a stream that cannot seek (a pipe), the WAV header is written once in its streaming form
// (sizes 0xFFFFFFFF: "read to the end"). A FLAC stream is readable frame by frame as written;
// closing it fills in its length.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace platform {

enum class AudioContainer { Wav, Flac };
enum class SampleType { Int16, Float32 };

struct AudioFormat {
  int rate = 44100;
  int channels = 2;  // 1 or 2, interleaved left first
  SampleType sample = SampleType::Int16;
  AudioContainer container = AudioContainer::Wav;
};

// FLAC for a name ending in ".flac" (in any case), WAV otherwise.
AudioContainer ContainerForPath(const std::string& path);

// Little-endian packing, whatever the host's byte order.
void PutLittleEndian16(uint8_t* at, uint16_t value);
void PutLittleEndian32(uint8_t* at, uint32_t value);
// 2 × count bytes of 16-bit values.
void PackLittleEndian16(const int16_t* values, size_t count, uint8_t* out);

// The 44-byte header of a 16-bit PCM WAV file (or the 58-byte one of a float WAV) for
// `dataBytes` bytes of samples; 0xFFFFFFFF sizes for a stream of unknown length.
size_t WavHeader(const AudioFormat& format, uint32_t dataBytes, bool streaming, uint8_t* out);

class AudioFileWriter {
 public:
  AudioFileWriter();
  ~AudioFileWriter();
  AudioFileWriter(const AudioFileWriter&) = delete;
  AudioFileWriter& operator=(const AudioFileWriter&) = delete;

  // Creates (or truncates) `path`; "-" is standard output. False, with the file's name and the
  // system's reason in error(), when it cannot be written or the format is not one it writes
  // (FLAC holds integers only).
  bool Open(const std::string& path, const AudioFormat& format);

  // Appends `frames` frames of format().channels interleaved values of the format's sample type.
  // False (with error()) once anything could not be written; nothing more is written then.
  bool Write(const int16_t* values, int64_t frames);
  bool Write(const float* values, int64_t frames);

  // Completes and closes the file. False, with error(), when that or any earlier write failed.
  bool Close();

  bool isOpen() const { return fd_ >= 0; }
  const AudioFormat& format() const { return format_; }
  uint64_t framesWritten() const { return frames_; }
  const std::string& error() const { return error_; }
  const std::string& path() const { return path_; }

 private:
  struct Flac;
  std::string shown() const { return path_ == "-" ? "standard output" : path_; }
  bool Fail(const std::string& what, int why);
  bool WriteBytes(const uint8_t* bytes, size_t size);
  bool UpdateWavSizes();

  AudioFormat format_;
  std::string path_;
  std::string error_;
  int fd_ = -1;
  bool ownsFd_ = false;
  bool seekable_ = false;
  size_t headerBytes_ = 0;
  uint64_t dataBytes_ = 0;
  uint64_t frames_ = 0;
  std::unique_ptr<Flac> flac_;
};

}  // namespace platform
