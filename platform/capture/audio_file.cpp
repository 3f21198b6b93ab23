#include "platform/capture/audio_file.h"

#if VANTREL_WITH_FLAC
#include <FLAC/stream_encoder.h>
#endif
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#endif

#include <algorithm>
#include <cerrno>
#include <bit>
#include <cstring>
#include <vector>

namespace platform {
namespace {

// A RIFF file's sizes are 32 bits wide: the data of a WAV file ends below 4 GiB.
constexpr uint64_t kMaxWavDataBytes = 0xFFFFFFFFull - 64;
constexpr uint32_t kStreamingSize = 0xFFFFFFFFu;

#ifdef _WIN32
// Windows' C runtime translates line ends unless a file is opened as binary; standard output is
// switched to binary before the first byte.
constexpr int kOpenFlags = O_BINARY;
void MakeBinary(int fd) { _setmode(fd, _O_BINARY); }
#else
constexpr int kOpenFlags = O_CLOEXEC;
void MakeBinary(int) {}
#endif

// Writes `size` bytes at `offset` and leaves the write position where it was: at the end of the
// data, where the next samples go.
bool WriteAt(int fd, const uint8_t* bytes, size_t size, int64_t offset) {
#ifdef _WIN32
  // No pwrite here; 64-bit seeks, as a WAV file may pass 2 GiB.
  const int64_t end = _lseeki64(fd, 0, SEEK_CUR);
  if (end < 0 || _lseeki64(fd, offset, SEEK_SET) < 0) return false;
  const bool written = ::_write(fd, bytes, static_cast<unsigned>(size)) == static_cast<int>(size);
  return _lseeki64(fd, end, SEEK_SET) >= 0 && written;
#else
  return ::pwrite(fd, bytes, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
#endif
}

bool EndsWithFlac(const std::string& path) {
  if (path.size() < 5) return false;
  std::string tail = path.substr(path.size() - 5);
  for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return tail == ".flac";
}

}  // namespace

#if VANTREL_WITH_FLAC
struct AudioFileWriter::Flac {
  FLAC__StreamEncoder* encoder = nullptr;
  int fd = -1;
  bool seekable = false;
  bool writeFailed = false;
  int writeErrno = 0;
  std::vector<FLAC__int32> values;

  static FLAC__StreamEncoderWriteStatus Write(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                              uint32_t, uint32_t, void* context) {
    auto* self = static_cast<Flac*>(context);
    while (bytes > 0) {
      const ssize_t n = ::write(self->fd, buffer, bytes);
      if (n < 0) {
        if (errno == EINTR) continue;
        self->writeFailed = true;
        self->writeErrno = errno;
        return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
      }
      buffer += n;
      bytes -= static_cast<size_t>(n);
    }
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
  }
  // Without seeking (a pipe) the stream's header keeps "length unknown", which readers accept.
  static FLAC__StreamEncoderSeekStatus Seek(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* context) {
    auto* self = static_cast<Flac*>(context);
    if (!self->seekable) return FLAC__STREAM_ENCODER_SEEK_STATUS_UNSUPPORTED;
    return ::lseek(self->fd, static_cast<off_t>(offset), SEEK_SET) >= 0 ? FLAC__STREAM_ENCODER_SEEK_STATUS_OK
                                                                        : FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
  }
  static FLAC__StreamEncoderTellStatus Tell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* context) {
    auto* self = static_cast<Flac*>(context);
    if (!self->seekable) return FLAC__STREAM_ENCODER_TELL_STATUS_UNSUPPORTED;
    const off_t at = ::lseek(self->fd, 0, SEEK_CUR);
    if (at < 0) return FLAC__STREAM_ENCODER_TELL_STATUS_ERROR;
    *offset = static_cast<FLAC__uint64>(at);
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
  }
};
#else
// A build without libFLAC writes WAV only; Open refuses a FLAC file before creating it.
struct AudioFileWriter::Flac {};
#endif

AudioContainer ContainerForPath(const std::string& path) {
  return EndsWithFlac(path) ? AudioContainer::Flac : AudioContainer::Wav;
}

void PutLittleEndian16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void PutLittleEndian32(uint8_t* at, uint32_t value) {
  PutLittleEndian16(at, static_cast<uint16_t>(value));
  PutLittleEndian16(at + 2, static_cast<uint16_t>(value >> 16));
}

void PackLittleEndian16(const int16_t* values, size_t count, uint8_t* out) {
  for (size_t i = 0; i < count; ++i) PutLittleEndian16(out + 2 * i, static_cast<uint16_t>(values[i]));
}

size_t WavHeader(const AudioFormat& format, uint32_t dataBytes, bool streaming, uint8_t* out) {
  const bool isFloat = format.sample == SampleType::Float32;
  const uint32_t bytesPerValue = isFloat ? 4 : 2;
  const uint32_t frameBytes = bytesPerValue * static_cast<uint32_t>(format.channels);
  // Float data is not PCM in the WAV sense: its format chunk carries the extension size (0) and a
  // fact chunk the frame count.
  const size_t size = isFloat ? 58 : 44;
  const size_t fmtSize = isFloat ? 18 : 16;
  std::memcpy(out, "RIFF", 4);
  PutLittleEndian32(out + 4, streaming ? kStreamingSize : static_cast<uint32_t>(size - 8 + dataBytes));
  std::memcpy(out + 8, "WAVEfmt ", 8);
  PutLittleEndian32(out + 16, static_cast<uint32_t>(fmtSize));
  PutLittleEndian16(out + 20, isFloat ? 3 : 1);
  PutLittleEndian16(out + 22, static_cast<uint16_t>(format.channels));
  PutLittleEndian32(out + 24, static_cast<uint32_t>(format.rate));
  PutLittleEndian32(out + 28, static_cast<uint32_t>(format.rate) * frameBytes);
  PutLittleEndian16(out + 32, static_cast<uint16_t>(frameBytes));
  PutLittleEndian16(out + 34, static_cast<uint16_t>(bytesPerValue * 8));
  size_t at = 36;
  if (isFloat) {
    PutLittleEndian16(out + 36, 0);
    std::memcpy(out + 38, "fact", 4);
    PutLittleEndian32(out + 42, 4);
    PutLittleEndian32(out + 46, streaming ? kStreamingSize : dataBytes / frameBytes);
    at = 50;
  }
  std::memcpy(out + at, "data", 4);
  PutLittleEndian32(out + at + 4, streaming ? kStreamingSize : dataBytes);
  return size;
}

AudioFileWriter::AudioFileWriter() = default;

AudioFileWriter::~AudioFileWriter() {
  if (isOpen()) Close();
}

bool AudioFileWriter::Fail(const std::string& what, int why) {
  if (error_.empty()) error_ = why != 0 ? what + ": " + std::strerror(why) : what;
  return false;
}

bool AudioFileWriter::Open(const std::string& path, const AudioFormat& format) {
  if (isOpen()) Close();
  error_.clear();
  path_ = path;
  format_ = format;
  frames_ = 0;
  dataBytes_ = 0;
  const std::string name = path == "-" ? "standard output" : path;
  if (format.channels != 1 && format.channels != 2) return Fail("cannot write " + name + ": 1 or 2 channels only", 0);
  if (format.container == AudioContainer::Flac && format.sample != SampleType::Int16) {
    return Fail("cannot write " + name + ": FLAC holds integer samples, not floats", 0);
  }
#if !VANTREL_WITH_FLAC
  if (format.container == AudioContainer::Flac) {
    return Fail("cannot write " + name + ": FLAC is not available in this build (write a .wav file)", 0);
  }
#endif

  int fd = -1;
  if (path == "-") {
    fd = STDOUT_FILENO;
    MakeBinary(fd);
    ownsFd_ = false;
  } else {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | kOpenFlags, 0666);
    if (fd < 0) return Fail("cannot write " + name, errno);
    ownsFd_ = true;
  }
  struct stat info {};
  seekable_ = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::lseek(fd, 0, SEEK_CUR) >= 0;

  fd_ = fd;
#if VANTREL_WITH_FLAC
  if (format.container == AudioContainer::Flac) {
    flac_ = std::make_unique<Flac>();
    flac_->fd = fd;
    flac_->seekable = seekable_;
    flac_->encoder = FLAC__stream_encoder_new();
    FLAC__StreamEncoder* e = flac_->encoder;
    const bool set = e != nullptr && FLAC__stream_encoder_set_channels(e, static_cast<unsigned>(format.channels)) &&
                     FLAC__stream_encoder_set_bits_per_sample(e, 16) &&
                     FLAC__stream_encoder_set_sample_rate(e, static_cast<unsigned>(format.rate)) &&
                     FLAC__stream_encoder_set_compression_level(e, 5);
    if (!set || FLAC__stream_encoder_init_stream(e, &Flac::Write, &Flac::Seek, &Flac::Tell, nullptr, flac_.get()) !=
                    FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
      Fail("cannot write " + name + (flac_->writeFailed ? "" : ": the FLAC encoder does not start"), flac_->writeErrno);
      if (e != nullptr) FLAC__stream_encoder_delete(e);
      flac_.reset();
      Close();
      return false;
    }
    return true;
  }
#endif

  uint8_t header[64];
  headerBytes_ = WavHeader(format, 0, !seekable_, header);
  if (!WriteBytes(header, headerBytes_)) return false;
  return true;
}

bool AudioFileWriter::WriteBytes(const uint8_t* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd_, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail("cannot write " + shown(), errno);
    }
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool AudioFileWriter::UpdateWavSizes() {
  if (!seekable_) return true;
  uint8_t header[64];
  const size_t size = WavHeader(format_, static_cast<uint32_t>(dataBytes_), false, header);
  // The header again with its sizes brought up to date, in one write (only the size fields
  // differ); pwrite leaves the write position at the end of the data.
  return WriteAt(fd_, header, size, 0) ? true : Fail("cannot write " + shown(), errno);
}

bool AudioFileWriter::Write(const int16_t* values, int64_t frames) {
  if (!error_.empty() || !isOpen()) return false;
  if (frames <= 0) return true;
  const size_t count = static_cast<size_t>(frames) * static_cast<size_t>(format_.channels);
#if VANTREL_WITH_FLAC
  if (flac_ != nullptr) {
    flac_->values.resize(count);
    for (size_t i = 0; i < count; ++i) flac_->values[i] = values[i];
    if (!FLAC__stream_encoder_process_interleaved(flac_->encoder, flac_->values.data(), static_cast<unsigned>(frames))) {
      if (flac_->writeFailed) return Fail("cannot write " + shown(), flac_->writeErrno);
      return Fail("cannot write " + shown() + ": " +
                      FLAC__StreamEncoderStateString[FLAC__stream_encoder_get_state(flac_->encoder)],
                  0);
    }
    frames_ += static_cast<uint64_t>(frames);
    return true;
  }
#endif
  if (format_.sample != SampleType::Int16) return Fail("cannot write " + shown() + ": 16-bit values for a float file", 0);
  if (dataBytes_ + count * 2 > kMaxWavDataBytes) return Fail(shown() + " is full: a WAV file holds at most 4 GiB", 0);
  if constexpr (std::endian::native == std::endian::little) {
    // The values are already as the file wants them.
    if (!WriteBytes(reinterpret_cast<const uint8_t*>(values), count * 2)) return false;
  } else {
    std::vector<uint8_t> bytes(count * 2);
    PackLittleEndian16(values, count, bytes.data());
    if (!WriteBytes(bytes.data(), bytes.size())) return false;
  }
  dataBytes_ += count * 2;
  frames_ += static_cast<uint64_t>(frames);
  return UpdateWavSizes();
}

bool AudioFileWriter::Write(const float* values, int64_t frames) {
  if (!error_.empty() || !isOpen()) return false;
  if (frames <= 0) return true;
  if (flac_ != nullptr || format_.sample != SampleType::Float32) {
    return Fail("cannot write " + shown() + ": float values for a 16-bit file", 0);
  }
  const size_t count = static_cast<size_t>(frames) * static_cast<size_t>(format_.channels);
  if (dataBytes_ + count * 4 > kMaxWavDataBytes) return Fail(shown() + " is full: a WAV file holds at most 4 GiB", 0);
  std::vector<uint8_t> bytes(count * 4);
  for (size_t i = 0; i < count; ++i) {
    uint32_t bits;
    std::memcpy(&bits, &values[i], 4);
    PutLittleEndian32(bytes.data() + 4 * i, bits);
  }
  if (!WriteBytes(bytes.data(), bytes.size())) return false;
  dataBytes_ += bytes.size();
  frames_ += static_cast<uint64_t>(frames);
  return UpdateWavSizes();
}

bool AudioFileWriter::Close() {
#if VANTREL_WITH_FLAC
  if (flac_ != nullptr) {
    // Finishing writes the last frame and, on a file that can seek, the length into the header.
    if (!FLAC__stream_encoder_finish(flac_->encoder)) Fail("cannot finish " + shown(), flac_->writeErrno);
    FLAC__stream_encoder_delete(flac_->encoder);
    flac_.reset();
  }
#endif
  if (fd_ >= 0) {
    if (ownsFd_ && ::close(fd_) != 0) Fail("cannot finish " + shown(), errno);
    fd_ = -1;
  }
  return error_.empty();
}

}  // namespace platform
