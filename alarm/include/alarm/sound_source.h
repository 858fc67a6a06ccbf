// SPDX-License-Identifier: MIT
#pragma once
// SoundSource: the samples of one playback, read as the sound server asks
// for them: 16-bit signed, interleaved, at rate() and channels(). Either a
// decoded sound held in memory (shared, never copied) or a file decoded as it
// plays, so that a long file takes no more memory than a short one.
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <memory>

namespace swellguard::alarm {

class SoundSource {
public:
    virtual ~SoundSource() = default;
    // Copies up to `bytes` of the next samples into `into` (a whole number of
    // frames); 0 at the end of the sound or where it can go no further.
    virtual std::size_t read(void *into, std::size_t bytes) = 0;
    virtual int rate() const = 0;
    virtual int channels() const = 0;
    // Why the sound ended early (a file damaged past its start), or empty.
    virtual QString error() const { return {}; }
    std::size_t frame_bytes() const { return std::size_t(channels()) * 2; }

    // The decoded PCM in memory.
    static std::unique_ptr<SoundSource> in_memory(const QByteArray &pcm, int rate, int channels);
    // The MP3 file at `path`, opened and decoded as it is read, converted to
    // `rate` and `channels` (what its start decoded to).
    static std::unique_ptr<SoundSource> streamed(const QString &path, int rate, int channels);
};

} // namespace swellguard::alarm
