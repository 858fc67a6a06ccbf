// SPDX-License-Identifier: MIT
#include "alarm/alarm_decoder.h"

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

// Decodes one MP3 into PCM held in memory, and skips the decoding when the path still leads to the
// file handled last. load() opens and stats the file, compares its identity with the remembered
// one, then has libmpg123 decode from that same descriptor. A result, good or bad, is kept with
// the identity, so a file that failed is not tried again until it changes. The helpers release the
// handle and the descriptor on every return path.
struct Mpg123Deleter {
    void operator()(mpg123_handle *handle) const
    {
        mpg123_close(handle);
        mpg123_delete(handle);
    }
};
using Mpg123 = std::unique_ptr<mpg123_handle, Mpg123Deleter>;

// mpg123_close() leaves a descriptor given to mpg123_open_fd() open, so it is closed here; -1 from
// a failed open is skipped.
struct FdCloser {
    int fd;
    ~FdCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// MPG123_ERR only says that the handle holds the details; with no handle, or another code, the
// code itself is put into words.
QString decoder_error(mpg123_handle *handle, int code)
{
    return QString::fromUtf8(handle && code == MPG123_ERR ? mpg123_strerror(handle)
                                                          : mpg123_plain_strerror(code));
}

} // namespace

qint64 AlarmDecoder::duration_us() const
{
    const int frame = _format.bytesPerFrame();
    if (frame <= 0 || _format.sampleRate() <= 0)
        return 0;
    // Whole frames come first, then time: 176400 bytes of 16-bit stereo are 44100 frames, at 44100
    // Hz 1000000 µs.
    return qint64(_pcm.size() / frame) * 1000000 / _format.sampleRate();
}

bool AlarmDecoder::load(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    FdCloser closer{fd};
    struct stat st {};
    // errno is read before the closer runs, so it still belongs to the call that failed.
    // Forgetting the identity makes the next load() of a readable file decode again.
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        _error = QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral(": ") + path;
        _decoded = Identity{};
        _decoded_ok = false;
        return false;
    }
    const Identity file{path,
                        std::uint64_t(st.st_dev),
                        std::uint64_t(st.st_ino),
                        std::int64_t(st.st_size),
                        std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                        std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
    // The default Identity has size -1, which no real file has, so the first load() always gets
    // past this.
    if (file == _decoded)
        return _decoded_ok;

    ++_decodes;
    // Marked as failed before the work starts: each early return below then leaves the file
    // remembered as bad, with _error saying why.
    _decoded = file;
    _decoded_ok = false;
    _pcm.clear();

    // NOTE: a no-op from mpg123 1.27 on, needed before it; thread-safe
    // only once.
    static std::once_flag initialised;
    std::call_once(initialised, [] { mpg123_init(); });

    int code = MPG123_OK;
    // Declared after the closer, so it is destroyed first, while the descriptor is still open.
    Mpg123 handle(mpg123_new(nullptr, &code));
    if (!handle) {
        _error = decoder_error(nullptr, code);
        return false;
    }
    mpg123_param(handle.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // 16-bit signed samples at the file's own rate and channels: what every
    // sound server takes as it is.
    mpg123_format_none(handle.get());
    const long *rates = nullptr;
    size_t rate_count = 0;
    mpg123_rates(&rates, &rate_count);
    for (size_t i = 0; i < rate_count; ++i)
        mpg123_format(handle.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);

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

    QByteArray pcm;
    // Only a guess to spare reallocations: a 1 MiB file reserves 12 MiB, and the cap holds it to
    // 192 MiB. squeeze() gives back what was not used.
    pcm.reserve(qsizetype(std::min<long long>(st.st_size, 16 << 20)) * 12);
    unsigned char chunk[64 * 1024];
    for (;;) {
        size_t done = 0;
        code = mpg123_read(handle.get(), chunk, sizeof chunk, &done);
        // Appended before the code is looked at, since the last bytes may come together with
        // MPG123_DONE or an error.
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
    if (pcm.isEmpty()) {
        _error = QStringLiteral("no audio in the file");
        return false;
    }
    pcm.squeeze();

    _pcm = std::move(pcm);
    _format.setSampleRate(int(rate));
    _format.setChannelCount(channels);
    _format.setSampleFormat(QAudioFormat::Int16);
    _error.clear();
    _decoded_ok = true;
    return true;
}

} // namespace swellguard::alarm
