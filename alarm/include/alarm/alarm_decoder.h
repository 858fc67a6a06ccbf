// SPDX-License-Identifier: MIT
#pragma once
// AlarmDecoder: the alarm's MP3 file as PCM in memory. The file is decoded
// once and again only when the file at the path is no longer the one that
// was decoded (another file put in its place, or the same file rewritten).
// A file longer than MAX_DECODED_US is not held: it is played by decoding
// it as it plays (streams()). A file that no longer decodes leaves the sound
// decoded last in place. Not for the GUI thread: a load may take a while.
#include "alarm/sound_source.h"

#include <QAudioFormat>
#include <QByteArray>
#include <QString>

#include <cstdint>

namespace swellguard::alarm {

class AlarmDecoder {
public:
    // Makes the PCM of the file at `path` current: decodes it unless it is
    // the file decoded last. False when the file cannot be read or does not
    // decode; error() then says why, in the decoder's words.
    bool load(const QString &path);

    // Sounds longer than this (3 minutes) are decoded as they play.
    static constexpr qint64 MAX_DECODED_US = 180'000'000;

    // The decoded sound of the last load() that succeeded: 16-bit signed
    // samples, interleaved, in format(). Empty where that file streams.
    const QByteArray &pcm() const { return _pcm; }
    // Whether the last file that loaded is decoded as it plays.
    bool streams() const { return _streams; }
    // Whether there is a sound to play: that of the last load() that
    // succeeded, which a later failing load() leaves in place.
    bool has_sound() const { return !_pcm.isEmpty() || _streams; }
    // A new playback of that sound; null where there is none.
    std::unique_ptr<SoundSource> source() const;
    QAudioFormat format() const { return _format; }
    // Length of pcm() in microseconds.
    qint64 duration_us() const;
    const QString &error() const { return _error; }
    // How many times a file was decoded, for the tests.
    int decodes() const { return _decodes; }

private:
    // What tells one file at a path from another put there later.
    struct Identity {
        QString path;
        std::uint64_t device = 0, inode = 0;
        std::int64_t size = -1, mtime_ns = 0, ctime_ns = 0;
        bool operator==(const Identity &) const = default;
    };

    QByteArray _pcm;
    bool _streams = false;
    QString _streamed_path;
    QAudioFormat _format;
    QString _error;
    Identity _decoded; // of the file in _pcm, or of the one that failed
    bool _decoded_ok = false;
    int _decodes = 0;
};

} // namespace swellguard::alarm
