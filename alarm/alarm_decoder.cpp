// SPDX-License-Identifier: MIT
#include "alarm/alarm_decoder.h"

#include <QCoreApplication>
#include <QFile>

#include <fcntl.h>
#include <mpg123.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace swellguard::alarm {

namespace {

// Turns a sound file into 16-bit PCM through mpg123 and hands out readers of the result. load()
// opens the file, compares its identity with that of the last one and decodes only when they
// differ. A file within the length limit is kept whole in memory; a longer one is only marked for
// streaming and decoded as it plays. source() then makes a new reader of the matching kind, so
// load() has to come before it.
struct Mpg123Deleter {
    void operator()(mpg123_handle *handle) const
    {
        mpg123_close(handle);
        mpg123_delete(handle);
    }
};
using Mpg123 = std::unique_ptr<mpg123_handle, Mpg123Deleter>;

// mpg123_close() leaves a descriptor passed through mpg123_open_fd() open, so it needs an owner of
// its own. load() declares this before the decoder handle, so the handle goes first and the
// descriptor it reads from after it.
struct FdCloser {
    int fd;
    ~FdCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// MPG123_ERR only says that the details are kept in the handle; any other code, or a missing
// handle, is put into words from the code alone.
QString decoder_error(mpg123_handle *handle, int code)
{
    return QString::fromUtf8(handle && code == MPG123_ERR ? mpg123_strerror(handle)
                                                          : mpg123_plain_strerror(code));
}

} // namespace

// Whole frames over the rate: 176400 bytes of 16-bit stereo at 44100 Hz are 44100 frames, so
// 1000000 µs. Gives 0 before a format is known, and also for a streamed file, whose samples are
// not held in memory.
qint64 AlarmDecoder::duration_us() const
{
    const int frame = _format.bytesPerFrame();
    if (frame <= 0 || _format.sampleRate() <= 0)
        return 0;
    return qint64(_pcm.size() / frame) * 1000000 / _format.sampleRate();
}

namespace {

void init_once()
{
    // NOTE: a no-op from mpg123 1.27 on, needed before it; thread-safe
    // only once.
    static std::once_flag initialised;
    std::call_once(initialised, [] { mpg123_init(); });
}

// A decoder handle that gives 16-bit signed samples; at `rate` and
// `channels` only where given (mpg123 converts), else at the file's own.
Mpg123 new_handle(int *code, long rate = 0, int channels = 0)
{
    init_once();
    Mpg123 handle(mpg123_new(nullptr, code));
    if (!handle)
        return handle;
    mpg123_param(handle.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // Clears the formats accepted by default, so that only those added below can come out.
    mpg123_format_none(handle.get());
    if (rate > 0) {
        mpg123_format(handle.get(), rate, channels == 1 ? MPG123_MONO : MPG123_STEREO,
                      MPG123_ENC_SIGNED_16);
        if (channels == 1)
            mpg123_param(handle.get(), MPG123_ADD_FLAGS, MPG123_FORCE_MONO, 0);
        else
            mpg123_param(handle.get(), MPG123_ADD_FLAGS, MPG123_FORCE_STEREO, 0);
        return handle;
    }
    const long *rates = nullptr;
    size_t rate_count = 0;
    mpg123_rates(&rates, &rate_count);
    // With each rate the library supports allowed, the file's own rate stands and only the sample
    // encoding is pinned.
    for (size_t i = 0; i < rate_count; ++i)
        mpg123_format(handle.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    return handle;
}

// Each source has its own position over the shared bytes, so several alarms can play one decode at
// once. A later load gives the decoder another array and leaves this one as it was.
class MemorySource : public SoundSource {
public:
    MemorySource(const QByteArray &pcm, int rate, int channels)
        : _pcm(pcm), _rate(rate), _channels(channels)
    {}
    std::size_t read(void *into, std::size_t bytes) override
    {
        const std::size_t left = std::size_t(_pcm.size()) - _at;
        // Only whole frames are handed out: with 4-byte frames, a request for 10 bytes gives 8.
        // Once nothing is left this is 0, which ends the sound.
        const std::size_t n = std::min(left, bytes - bytes % frame_bytes());
        std::memcpy(into, _pcm.constData() + _at, n);
        _at += n;
        return n;
    }
    int rate() const override { return _rate; }
    int channels() const override { return _channels; }

private:
    const QByteArray _pcm; // shared with the decoder's
    std::size_t _at = 0;
    int _rate, _channels;
};

// Opens the file at its first read, on the thread that plays it.
class StreamedSource : public SoundSource {
public:
    StreamedSource(const QString &path, int rate, int channels)
        : _path(path), _rate(rate), _channels(channels)
    {}
    ~StreamedSource() override
    {
        // The handle reads from the descriptor, so it goes before the descriptor is closed; left
        // to the member's own destructor, it would go after.
        _handle.reset();
        if (_fd >= 0)
            ::close(_fd);
    }
    std::size_t read(void *into, std::size_t bytes) override
    {
        // The end, a decoding error and a failed open all set _done, so later reads give 0 and do
        // not try the file again.
        if (_done)
            return 0;
        if (!_handle && !_open())
            return 0;
        bytes -= bytes % frame_bytes();
        std::size_t filled = 0;
        // One mpg123_read() may give less than was asked for, so this goes on until the buffer is
        // full or the stream ends.
        while (filled < bytes) {
            size_t done = 0;
            const int code = mpg123_read(_handle.get(), static_cast<unsigned char *>(into) + filled,
                                         bytes - filled, &done);
            filled += done;
            // MPG123_NEW_FORMAT announces the output format and is no failure; any bytes that came
            // with it are already counted.
            if (code == MPG123_OK || code == MPG123_NEW_FORMAT)
                continue;
            // What was decoded before the error is still returned by this read; the next one gives
            // 0, with the reason in error().
            if (code != MPG123_DONE)
                _error = decoder_error(_handle.get(), MPG123_ERR);
            _done = true;
            break;
        }
        return filled - filled % frame_bytes();
    }
    int rate() const override { return _rate; }
    int channels() const override { return _channels; }
    QString error() const override { return _error; }

private:
    bool _open()
    {
        int code = MPG123_OK;
        _fd = ::open(QFile::encodeName(_path).constData(), O_RDONLY | O_CLOEXEC);
        if (_fd < 0) {
            _error = QCoreApplication::translate("AlarmDecoder", "%1: %2")
                         .arg(QString::fromLocal8Bit(std::strerror(errno)), _path);
            _done = true;
            return false;
        }
        // Asks for the rate and channels that the source was made with, as rate() and channels()
        // have already promised them to the player.
        _handle = new_handle(&code, _rate, _channels);
        if (!_handle || mpg123_open_fd(_handle.get(), _fd) != MPG123_OK) {
            // Without a handle, the reason is in the code that mpg123_new() filled in; with one,
            // the handle holds it.
            _error = decoder_error(_handle.get(), _handle ? MPG123_ERR : code);
            _done = true;
            return false;
        }
        return true;
    }

    const QString _path;
    int _rate, _channels;
    int _fd = -1;
    Mpg123 _handle;
    QString _error;
    bool _done = false;
};

} // namespace

std::unique_ptr<SoundSource> SoundSource::in_memory(const QByteArray &pcm, int rate, int channels)
{
    return std::make_unique<MemorySource>(pcm, rate, channels);
}

std::unique_ptr<SoundSource> SoundSource::streamed(const QString &path, int rate, int channels)
{
    return std::make_unique<StreamedSource>(path, rate, channels);
}

// Each call makes a separate source that starts at the beginning. Null when there is nothing in
// memory and nothing to stream.
std::unique_ptr<SoundSource> AlarmDecoder::source() const
{
    if (_streams)
        return SoundSource::streamed(_streamed_path, _format.sampleRate(), _format.channelCount());
    if (_pcm.isEmpty())
        return nullptr;
    return SoundSource::in_memory(_pcm, _format.sampleRate(), _format.channelCount());
}

bool AlarmDecoder::load(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    FdCloser closer{fd};
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        _error = QCoreApplication::translate("AlarmDecoder", "%1: %2")
                     .arg(QString::fromLocal8Bit(std::strerror(errno)), path);
        // Forgets the last identity, so the same file is decoded again once it can be opened, even
        // if it has not changed.
        _decoded = Identity{};
        _decoded_ok = false;
        return false;
    }
    // Taken from the open descriptor, so it describes the very file decoded below even if the path
    // is replaced meanwhile. Times are in nanoseconds: 5 s and 20 ns become 5000000020.
    const Identity file{path,
                        std::uint64_t(st.st_dev),
                        std::uint64_t(st.st_ino),
                        std::int64_t(st.st_size),
                        std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                        std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
    // An unchanged file gives its earlier result, failure included, without being decoded again.
    // decodes() then stays the same, which is how the loader tells the two cases apart.
    if (file == _decoded)
        return _decoded_ok;

    ++_decodes;
    _decoded = file;
    _decoded_ok = false;
    // NOTE: what decoded before stays until this file has decoded: a file
    // that does not leaves the last good sound to play.

    int code = MPG123_OK;
    Mpg123 handle = new_handle(&code);
    if (!handle) {
        _error = decoder_error(nullptr, code);
        return false;
    }
    if (mpg123_open_fd(handle.get(), fd) != MPG123_OK) {
        _error = decoder_error(handle.get(), MPG123_ERR);
        return false;
    }
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_getformat(handle.get(), &rate, &channels, &encoding) != MPG123_OK) {
        _error = decoder_error(handle.get(), MPG123_ERR);
        return false;
    }
    // The format is fixed from here on: a stream that changes it midway
    // keeps the first (mpg123 converts).
    mpg123_format_none(handle.get());
    mpg123_format(handle.get(), rate, channels, encoding);
    const qsizetype frame = qsizetype(channels) * 2;
    // The limit in bytes, by way of milliseconds: 10 s at 44100 Hz would be 10000 * 44100 / 1000 =
    // 441000 frames, or 1764000 bytes in stereo.
    const qsizetype max_bytes = qsizetype(MAX_DECODED_US / 1000 * rate / 1000) * frame;
    // mpg123's estimate from the file's size and its first frames (no scan):
    // a file plainly too long is not decoded here at all.
    const off_t estimate = mpg123_length(handle.get());
    // The length is negative when mpg123 cannot tell it; the file is then decoded, and the loop
    // below keeps to the limit.
    bool too_long = estimate > 0 && qsizetype(estimate) * frame > max_bytes;

    QByteArray pcm;
    // Room for twelve times the compressed size, to spare regrowing: 1 MiB reserves 12 MiB. The
    // size counted is capped at 16 MiB, so a huge file cannot ask for more than 192 MiB.
    if (!too_long)
        pcm.reserve(qsizetype(std::min<long long>(st.st_size, 16 << 20)) * 12);
    unsigned char chunk[64 * 1024];
    while (!too_long) {
        size_t done = 0;
        code = mpg123_read(handle.get(), chunk, sizeof chunk, &done);
        // The estimate can fall short, so the real size is checked before each append; past the
        // limit, the file is streamed instead.
        if (pcm.size() + qsizetype(done) > max_bytes) {
            too_long = true;
            break;
        }
        pcm.append(reinterpret_cast<const char *>(chunk), qsizetype(done));
        if (code == MPG123_DONE)
            break;
        if (code == MPG123_OK || code == MPG123_NEW_FORMAT)
            continue;
        // NOTE: a file damaged after its start plays what decoded before the
        // damage: for an alarm, some sound is better than none.
        if (!pcm.isEmpty())
            break;
        _error = decoder_error(handle.get(), MPG123_ERR);
        return false;
    }
    _format.setSampleRate(int(rate));
    _format.setChannelCount(channels);
    _format.setSampleFormat(QAudioFormat::Int16);
    // Counts as a success with no samples kept: source() will open the path again and decode while
    // playing.
    if (too_long) {
        _pcm = QByteArray();
        _streams = true;
        _streamed_path = path;
        _error.clear();
        _decoded_ok = true;
        return true;
    }
    if (pcm.isEmpty()) {
        _error = QCoreApplication::translate("AlarmDecoder", "no audio in the file");
        return false;
    }
    // Gives back what the reservation above left unused, as these samples stay for as long as the
    // sound does.
    pcm.squeeze();
    _pcm = std::move(pcm);
    _streams = false;
    _streamed_path.clear();
    _error.clear();
    _decoded_ok = true;
    return true;
}

} // namespace swellguard::alarm
