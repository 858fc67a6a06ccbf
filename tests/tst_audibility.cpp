// SPDX-License-Identifier: MIT
// Whether an alarm could be heard, for each state of the sound server's
// default output, the sound switch and the alarm file, and what the user is
// told: nothing while it could, plainly when sound alerts are off, as a
// fault otherwise.
#include "alarm/audibility.h"

#include <QTest>

#include <optional>

using swellguard::alarm::alarm_audibility;
using swellguard::alarm::Audibility;
using swellguard::alarm::OutputState;

// Makes the optional a type that a QTest data column can carry, so a row can tell "the server has
// said nothing yet" (empty) from "the server has answered with these fields". The macro has to
// stay outside any namespace.
Q_DECLARE_METATYPE(std::optional<OutputState>)

namespace {

// An output that counts as audible: only the server, the output and its names are filled in, while
// mute and volume stay at the defaults of OutputState. The rows that use it unchanged and expect
// Heard rest on those defaults. The states below mostly start from it and change just the fields
// they are about.
OutputState card(const QString &description = QStringLiteral("Built-in Audio Analog Stereo"))
{
    OutputState state;
    state.server = true;
    state.has_output = true;
    state.sink_name = QStringLiteral("alsa_output.pci-0000_00_1f.3.analog-stereo");
    state.sink_description = description;
    return state;
}

} // namespace

// One table drives one check. Each row holds the three inputs of alarm_audibility() and the kind
// and sentence expected back, and decides() compares both exactly, so a changed word in a message
// shows up here. Several rows hold two causes at once; they pin down which one is told.
class TestAudibility : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decides_data()
    {
        QTest::addColumn<std::optional<OutputState>>("output");
        QTest::addColumn<bool>("sound_enabled");
        QTest::addColumn<bool>("file_playable");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("line");
        // The kinds travel as int, so the enum needs no meta-type declaration of its own;
        // decides() casts the result the same way before comparing.
        const int heard = int(Audibility::Kind::Heard);
        const int off = int(Audibility::Kind::SwitchedOff);
        const int unheard = int(Audibility::Kind::Unheard);

        OutputState muted = card();
        muted.muted = true;
        OutputState silent = card();
        silent.volume_percent = 0;
        // 1 % is the smallest volume above silence. With the 0 % state before it, this fixes the
        // boundary: only 0 counts as silent, not merely low.
        OutputState quiet = card();
        quiet.volume_percent = 1;
        // Above 100 % is a valid volume, so a range check that took 153 for a fault would fail the
        // row "above normal".
        OutputState loud = card();
        loud.volume_percent = 153;
        // has_output keeps its default here. The expected sentence differs from the one for no
        // server at all, so the two flags have to be looked at separately.
        OutputState no_output;
        no_output.server = true;
        OutputState dummy = card(QStringLiteral("Dummy Output"));
        dummy.sink_name = QStringLiteral("auto_null");
        dummy.dummy = true;
        // Name and description both speak of a null output, but the dummy flag is not set. The row
        // expects Heard, so the verdict must come from the flag and not from the text.
        OutputState made_on_purpose = card(QStringLiteral("Null Output"));
        made_on_purpose.sink_name = QStringLiteral("swellguard_null");
        // Muted as well, because an audible output gives an empty line, and then the fallback from
        // description to sink name could not be seen.
        OutputState nameless = card(QString());
        nameless.muted = true;
        OutputState muted_and_silent = muted;
        muted_and_silent.volume_percent = 0;
        OutputState stream_muted = card();
        stream_muted.stream_muted = true;
        OutputState stream_silent = card();
        stream_silent.stream_volume_percent = 0;
        OutputState stream_quiet = card();
        stream_quiet.stream_volume_percent = 1;
        // The mute is set on both the output and the program's own stream. The row expects the
        // output to be named.
        OutputState muted_twice = muted;
        muted_twice.stream_muted = true;

        QTest::newRow("a card at full volume")
            << std::optional(card()) << true << true << heard << QString();
        QTest::newRow("quiet is still heard")
            << std::optional(quiet) << true << true << heard << QString();
        QTest::newRow("above normal") << std::optional(loud) << true << true << heard << QString();
        QTest::newRow("a null sink made on purpose")
            << std::optional(made_on_purpose) << true << true << heard << QString();
        // An empty optional reaches alarm_audibility() as a null pointer. Not knowing yet is no
        // fault, so nothing is told.
        QTest::newRow("nothing said yet by the server")
            << std::optional<OutputState>() << true << true << heard << QString();
        QTest::newRow("muted") << std::optional(muted) << true << true << unheard
                               << "Alarm: cannot be heard: the output \"Built-in Audio Analog "
                                  "Stereo\" is muted; unmute it";
        QTest::newRow("at 0 %") << std::optional(silent) << true << true << unheard
                                << "Alarm: cannot be heard: the output \"Built-in Audio Analog "
                                   "Stereo\" is at 0 % volume; turn it up";
        QTest::newRow("muted and at 0 %: the mute is said")
            << std::optional(muted_and_silent) << true << true << unheard
            << "Alarm: cannot be heard: the output \"Built-in Audio Analog Stereo\" is muted; "
               "unmute it";
        QTest::newRow("an output without description goes by its name")
            << std::optional(nameless) << true << true << unheard
            << "Alarm: cannot be heard: the output \"alsa_output.pci-0000_00_1f.3.analog-stereo\" "
               "is muted; unmute it";
        QTest::newRow("the program's stream muted in the mixer")
            << std::optional(stream_muted) << true << true << unheard
            << "Alarm: cannot be heard: Swellguard's alarm stream is muted in the sound settings; "
               "unmute it there";
        QTest::newRow("the program's stream at 0 % in the mixer")
            << std::optional(stream_silent) << true << true << unheard
            << "Alarm: cannot be heard: Swellguard's alarm stream is at 0 % volume in the sound "
               "settings; turn it up there";
        QTest::newRow("the program's stream quiet is still heard")
            << std::optional(stream_quiet) << true << true << heard << QString();
        QTest::newRow("output and stream muted: the output is said")
            << std::optional(muted_twice) << true << true << unheard
            << "Alarm: cannot be heard: the output \"Built-in Audio Analog Stereo\" is muted; "
               "unmute it";
        // With the switch off, the kind is SwitchedOff whatever else is wrong. Two more rows below
        // hold the same for a muted output and for a bad file.
        QTest::newRow("sound off wins over a muted stream")
            << std::optional(stream_muted) << false << true << off
            << "Alarm: off: sound alerts are switched off in Settings";
        // A default OutputState is an answer that says there is no server, unlike the empty
        // optional above, and so it is a fault.
        QTest::newRow("no server") << std::optional(OutputState{}) << true << true << unheard
                                   << "Alarm: cannot be heard: no sound server answers; start "
                                      "the desktop's sound service";
        QTest::newRow("a server without output")
            << std::optional(no_output) << true << true << unheard
            << "Alarm: cannot be heard: the sound server has no output; connect speakers or "
               "headphones";
        QTest::newRow("only the stand-in for a missing card")
            << std::optional(dummy) << true << true << unheard
            << "Alarm: cannot be heard: no sound card, only a dummy output; connect speakers or "
               "headphones";
        QTest::newRow("the file does not decode")
            << std::optional(card()) << true << false << unheard
            << "Alarm: cannot be heard: the alarm file cannot be played (not an MP3 file); "
               "replace the file";
        // The file is judged even when the output pointer is null, so a null output must not end
        // the decision early as heard.
        QTest::newRow("the file, with no server heard of")
            << std::optional<OutputState>() << true << false << unheard
            << "Alarm: cannot be heard: the alarm file cannot be played (not an MP3 file); "
               "replace the file";
        QTest::newRow("sound off, output fine")
            << std::optional(card()) << false << true << off
            << "Alarm: off: sound alerts are switched off in Settings";
        QTest::newRow("sound off wins over a muted output")
            << std::optional(muted) << false << true << off
            << "Alarm: off: sound alerts are switched off in Settings";
        QTest::newRow("sound off wins over a bad file")
            << std::optional(card()) << false << false << off
            << "Alarm: off: sound alerts are switched off in Settings";
    }
    void decides()
    {
        QFETCH(std::optional<OutputState>, output);
        QFETCH(bool, sound_enabled);
        QFETCH(bool, file_playable);
        QFETCH(int, kind);
        QFETCH(QString, line);
        // The pointer leads into the local optional, which outlives the call. The decoder's reason
        // is passed in each row, also when the file plays; the exact comparison of the line then
        // shows that it stays out of the other messages.
        const Audibility said = alarm_audibility(output ? &*output : nullptr, sound_enabled,
                                                 file_playable, QStringLiteral("not an MP3 file"));
        QCOMPARE(int(said.kind), kind);
        QCOMPARE(said.heard(), kind == int(Audibility::Kind::Heard));
        QCOMPARE(said.line(), line);
        // A reason is present exactly when the alarm is not heard, and that includes the
        // switched-off case.
        QCOMPARE(said.reason.isEmpty(), said.heard());
    }
};

QTEST_APPLESS_MAIN(TestAudibility)
#include "tst_audibility.moc"
