// SPDX-License-Identifier: MIT
// The alarm's decoding: the shipped MP3 decodes to its whole length; a file
// cut short or damaged after its start decodes to what it holds, or fails
// where nothing is left; a file
// that is not MP3 fails with the decoder's message; a file replaced at the
// same path is decoded again, one left alone is not, and one that no longer
// decodes leaves the sound before it; a long file plays as it decodes. An
// alarm handed to the player where no sound server answers ends, saying why.
#include "alarm/alarm_decoder.h"
#include "alarm/pulse_alarm_player.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <thread>

using swellguard::alarm::AlarmDecoder;

namespace {

const QString ALARM =
    QStringLiteral(SWELLGUARD_SOURCE_DIR "/sound/new-zealand-eas-alarm-tsunami.mp3");
// The shipped recording: 10.00 s at 44.1 kHz, mono (as `soxi` reads it).
constexpr qint64 ALARM_US = 10000000;

QByteArray bytes_of(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool write_file(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

} // namespace

class TestAlarmDecoder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decodes_data()
    {
        const QByteArray mp3 = bytes_of(ALARM);
        QVERIFY(mp3.size() > 10000);
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("decodes");
        // Share of the full length the PCM holds, within 5 % of it.
        QTest::addColumn<double>("share");
        QTest::newRow("the shipped alarm") << mp3 << true << 1.0;
        QTest::newRow("cut in half") << mp3.left(mp3.size() / 2) << true << 0.5;
        QTest::newRow("its second half zeroed")
            << mp3.left(mp3.size() / 2) + QByteArray(mp3.size() - mp3.size() / 2, '\0') << true
            << 0.5;
        QTest::newRow("cut to its tags") << mp3.left(64) << false << 0.0;
        QTest::newRow("empty") << QByteArray() << false << 0.0;
        QTest::newRow("a PNG image")
            << bytes_of(QStringLiteral(SWELLGUARD_SOURCE_DIR "/images/tremvale-logo.png")) << false
            << 0.0;
        QTest::newRow("text") << QByteArray("<feed>no sound here</feed>\n").repeated(400) << false
                              << 0.0;
    }
    void decodes()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, decodes);
        QFETCH(double, share);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("alarm.mp3"));
        QVERIFY(write_file(path, content));
        AlarmDecoder decoder;
        QCOMPARE(decoder.load(path), decodes);
        if (!decodes) {
            QVERIFY(decoder.pcm().isEmpty());
            QVERIFY(!decoder.has_sound());
            QVERIFY(decoder.source() == nullptr); // nothing to play
            QVERIFY2(!decoder.error().isEmpty(), "a failure says why");
            return;
        }
        QVERIFY2(decoder.error().isEmpty(), qPrintable(decoder.error()));
        QCOMPARE(decoder.format().sampleFormat(), QAudioFormat::Int16);
        QCOMPARE(decoder.format().sampleRate(), 44100);
        QCOMPARE(decoder.format().channelCount(), 1);
        QCOMPARE(decoder.pcm().size() % decoder.format().bytesPerFrame(), 0);
        const double got = double(decoder.duration_us()) / ALARM_US;
        QVERIFY2(qAbs(got - share) <= 0.05 * share, qPrintable(QString::number(got)));
        // Real sound, not silence: the recording is loud.
        const auto *samples = reinterpret_cast<const qint16 *>(decoder.pcm().constData());
        qint16 peak = 0;
        for (qsizetype i = 0; i < decoder.pcm().size() / 2; ++i)
            peak = std::max<qint16>(peak, qint16(qAbs(int(samples[i]))));
        QVERIFY2(peak > 8000, qPrintable(QString::number(peak)));
        // A playback of it reads the same samples, whole.
        QVERIFY(!decoder.streams());
        const auto source = decoder.source();
        QVERIFY(source != nullptr);
        QByteArray played(decoder.pcm().size() + 4096, '\0');
        std::size_t at = 0;
        while (const std::size_t n = source->read(played.data() + at, 3000))
            at += n;
        QCOMPARE(qsizetype(at), decoder.pcm().size());
        QVERIFY(played.left(qsizetype(at)) == decoder.pcm());
    }

    // A file far longer than what is held in memory is not decoded whole:
    // each playback decodes it as it plays, to its end.
    void longFilePlaysAsItDecodes()
    {
        const QByteArray mp3 = bytes_of(ALARM);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("long.mp3"));
        const int copies = int(AlarmDecoder::MAX_DECODED_US / ALARM_US) + 2; // 20 copies: 200 s
        QVERIFY(write_file(path, mp3.repeated(copies)));
        AlarmDecoder decoder;
        QVERIFY2(decoder.load(path), qPrintable(decoder.error()));
        QVERIFY(decoder.streams());
        QVERIFY(decoder.has_sound());
        QVERIFY(decoder.pcm().isEmpty()); // nothing of it held
        const auto source = decoder.source();
        QVERIFY(source != nullptr);
        QCOMPARE(source->rate(), 44100);
        QCOMPARE(source->channels(), 1);
        QByteArray chunk(64 * 1024, '\0');
        qint64 frames = 0;
        int peak = 0;
        while (const std::size_t n = source->read(chunk.data(), std::size_t(chunk.size()))) {
            frames += qint64(n / source->frame_bytes());
            const auto *samples = reinterpret_cast<const qint16 *>(chunk.constData());
            for (std::size_t i = 0; i < n / 2; ++i)
                peak = std::max(peak, qAbs(int(samples[i])));
        }
        QVERIFY2(source->error().isEmpty(), qPrintable(source->error()));
        const double seconds = double(frames) / 44100;
        QVERIFY2(qAbs(seconds - copies * 10.0) < copies * 0.5,
                 qPrintable(QString::number(seconds)));
        QVERIFY2(peak > 8000, qPrintable(QString::number(peak)));
        // Replaced by the short file: held in memory again.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        QVERIFY(write_file(path, mp3));
        QVERIFY(decoder.load(path));
        QVERIFY(!decoder.streams());
        QCOMPARE(decoder.duration_us() / 100000, ALARM_US / 100000);
    }

    void missingFileSaysSo()
    {
        QTemporaryDir dir;
        AlarmDecoder decoder;
        const QString path = dir.filePath(QStringLiteral("none.mp3"));
        QVERIFY(!decoder.load(path));
        QVERIFY2(decoder.error().contains(path), qPrintable(decoder.error()));
    }

    // Decoded once while the file stays; decoded again when another file
    // takes its place, when it is rewritten, and when it turns good or bad.
    void replacedFileIsDecodedAgain()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("alarm.mp3"));
        const QByteArray mp3 = bytes_of(ALARM);
        QVERIFY(write_file(path, mp3));
        AlarmDecoder decoder;
        QVERIFY(decoder.load(path));
        const qint64 full = decoder.duration_us();
        const char *data = decoder.pcm().constData();
        QVERIFY(decoder.load(path));
        QCOMPARE(decoder.decodes(), 1);
        QCOMPARE(decoder.pcm().constData(), data);

        // Another file renamed into place (a new inode), the same size.
        const QString other = dir.filePath(QStringLiteral("other.mp3"));
        QByteArray half = mp3.left(mp3.size() / 2);
        half.append(QByteArray(mp3.size() - half.size(), '\0'));
        QVERIFY(write_file(other, half));
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::rename(other, path));
        QVERIFY(decoder.load(path));
        QCOMPARE(decoder.decodes(), 2);
        QVERIFY2(decoder.duration_us() < full * 6 / 10,
                 qPrintable(QString::number(decoder.duration_us())));

        // Rewritten in place with something that does not decode: fails, says
        // why, and what was decoded before is what there is to play.
        const qint64 half_us = decoder.duration_us();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        QVERIFY(write_file(path, QByteArray("not a sound").repeated(50)));
        QVERIFY(!decoder.load(path));
        QVERIFY(!decoder.error().isEmpty());
        QVERIFY(decoder.has_sound());
        QCOMPARE(decoder.duration_us(), half_us);
        QVERIFY(decoder.source() != nullptr);
        QVERIFY(!decoder.load(path)); // still the bad file: the same answer
        QCOMPARE(decoder.decodes(), 3);

        // Made good again in place.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        QVERIFY(write_file(path, mp3));
        QVERIFY(decoder.load(path));
        QCOMPARE(decoder.decodes(), 4);
        QCOMPARE(decoder.duration_us(), full);
    }

    // Where no sound server answers, an alarm handed to the player is not
    // left pending in silence: it ends at once and says why, and nothing
    // counts as sounding.
    void playerWithoutServerSaysSo()
    {
        qputenv("PULSE_SERVER", "unix:/nonexistent/swellguard-no-server");
        AlarmDecoder decoder;
        QVERIFY(decoder.load(ALARM));
        swellguard::alarm::PulseAlarmPlayer player;
        QSignalSpy ended(&player, &swellguard::alarm::PulseAlarmPlayer::ended);
        QTest::qWait(200); // its first try to connect
        QVERIFY(!player.connected());
        player.play(7, decoder.source());
        QTRY_COMPARE(ended.count(), 1);
        QCOMPARE(ended.first().at(0).toULongLong(), quint64(7));
        QVERIFY(!ended.first().at(1).toString().isEmpty());
        QVERIFY(!player.sounding());
        QCOMPARE(player.streams_opened(), 0);
        qunsetenv("PULSE_SERVER");
    }
};

QTEST_GUILESS_MAIN(TestAlarmDecoder)
#include "tst_alarm_decoder.moc"
