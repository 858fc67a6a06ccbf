// SPDX-License-Identifier: MIT
#include "alarm/audibility.h"

#include <QCoreApplication>

namespace swellguard::alarm {

// Works out whether an alarm could be heard and puts the answer into one line for the user.
// alarm_audibility() goes through the switch, the output and the file in turn and stops at the
// first obstacle, giving its reason and, where there is one, a remedy. line() joins these into
// text, which is empty when the alarm can be heard.
QString Audibility::line() const
{
    switch (kind) {
    case Kind::Heard:
        return {};
    case Kind::SwitchedOff:
        return QCoreApplication::translate("Audibility", "Alarm: off: %1").arg(reason);

    case Kind::Unheard:
        break;
    }
    QString text =
        QCoreApplication::translate("Audibility", "Alarm: cannot be heard: %1").arg(reason);
    // For a muted output described as "Speakers" the whole line reads: Alarm: cannot be heard: the
    // output "Speakers" is muted; unmute it.
    if (!remedy.isEmpty())
        text += QCoreApplication::translate("Audibility", "; %1").arg(remedy);
    return text;
}

// The order of the checks matters, as only the first obstacle is reported: from the widest cause
// to the narrowest, so that the user is not told to unmute an output while no server answers.
Audibility alarm_audibility(const OutputState *output, bool sound_enabled, bool file_playable,
                            const QString &file_why)
{
    using Kind = Audibility::Kind;
    // Comes before all else: with sound switched off by choice, the state of the output or the
    // file makes no difference. No remedy is given, as the reason already names the place to
    // change it.
    if (!sound_enabled)
        return {
            Kind::SwitchedOff,
            QCoreApplication::translate("Audibility", "sound alerts are switched off in Settings"),
            {}};
    // With a null output nothing is known of it, so its checks are passed over and only the file
    // can still stand in the way.
    if (output) {
        // The sink's own name stands in when it has no description, so that the message still
        // names an output.
        const QString name =
            QCoreApplication::translate("Audibility", "the output \"%1\"")
                .arg(output->sink_description.isEmpty() ? output->sink_name
                                                        : output->sink_description);
        if (!output->server)
            return {Kind::Unheard,
                    QCoreApplication::translate("Audibility", "no sound server answers"),
                    QCoreApplication::translate("Audibility", "start the desktop's sound service")};
        if (!output->has_output)
            return {Kind::Unheard,
                    QCoreApplication::translate("Audibility", "the sound server has no output"),
                    QCoreApplication::translate("Audibility", "connect speakers or headphones")};
        if (output->dummy)
            return {Kind::Unheard,
                    QCoreApplication::translate("Audibility", "no sound card, only a dummy output"),
                    QCoreApplication::translate("Audibility", "connect speakers or headphones")};
        if (output->muted)
            return {Kind::Unheard,
                    QCoreApplication::translate("Audibility", "%1 is muted").arg(name),
                    QCoreApplication::translate("Audibility", "unmute it")};
        if (output->volume_percent <= 0)
            return {Kind::Unheard,
                    QCoreApplication::translate("Audibility", "%1 is at 0 % volume").arg(name),
                    QCoreApplication::translate("Audibility", "turn it up")};
        // Set in the mixer while an alarm sounds (a new stream starts
        // unmuted at full volume).
        if (output->stream_muted)
            return {Kind::Unheard,
                    QCoreApplication::translate(
                        "Audibility", "Swellguard's alarm stream is muted in the sound settings"),
                    QCoreApplication::translate("Audibility", "unmute it there")};
        if (output->stream_volume_percent <= 0)
            return {Kind::Unheard,
                    QCoreApplication::translate(
                        "Audibility",
                        "Swellguard's alarm stream is at 0 % volume in the sound settings"),
                    QCoreApplication::translate("Audibility", "turn it up there")};
    }
    // Reached only when the output shows no obstacle or is not known, so a bad file stays
    // unmentioned until the output is in order.
    if (!file_playable) {
        QString reason =
            QCoreApplication::translate("Audibility", "the alarm file cannot be played");
        if (!file_why.isEmpty())
            reason += QCoreApplication::translate("Audibility", " (%1)").arg(file_why);
        return {Kind::Unheard, reason,
                QCoreApplication::translate("Audibility", "replace the file")};
    }
    return {};
}

} // namespace swellguard::alarm
