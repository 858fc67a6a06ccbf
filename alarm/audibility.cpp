// SPDX-License-Identifier: MIT
#include "alarm/audibility.h"

namespace swellguard::alarm {

QString Audibility::line() const
{
    switch (kind) {
    case Kind::Heard:
        return {};
    case Kind::SwitchedOff:
        return QStringLiteral("Alarm: off: ") + reason;

    case Kind::Unheard:
        break;
    }
    QString text = QStringLiteral("Alarm: cannot be heard: ") + reason;
    if (!remedy.isEmpty())
        text += QStringLiteral("; ") + remedy;
    return text;
}

Audibility alarm_audibility(const OutputState *output, bool sound_enabled, bool file_playable,
                            const QString &file_why)
{
    using Kind = Audibility::Kind;
    if (!sound_enabled)
        return {Kind::SwitchedOff, QStringLiteral("sound alerts are switched off in Settings"), {}};
    if (output) {
        const QString name =
            QStringLiteral("the output \"") +
            (output->sink_description.isEmpty() ? output->sink_name : output->sink_description) +
            u'"';
        if (!output->server)
            return {Kind::Unheard, QStringLiteral("no sound server answers"),
                    QStringLiteral("start the desktop's sound service")};
        if (!output->has_output)
            return {Kind::Unheard, QStringLiteral("the sound server has no output"),
                    QStringLiteral("connect speakers or headphones")};
        if (output->dummy)
            return {Kind::Unheard, QStringLiteral("no sound card, only a dummy output"),
                    QStringLiteral("connect speakers or headphones")};
        if (output->muted)
            return {Kind::Unheard, name + QStringLiteral(" is muted"), QStringLiteral("unmute it")};
        if (output->volume_percent <= 0)
            return {Kind::Unheard, name + QStringLiteral(" is at 0 % volume"),
                    QStringLiteral("turn it up")};
        // Set in the mixer while an alarm sounds (a new stream starts
        // unmuted at full volume).
        if (output->stream_muted)
            return {Kind::Unheard,
                    QStringLiteral("Swellguard's alarm stream is muted in the sound settings"),
                    QStringLiteral("unmute it there")};
        if (output->stream_volume_percent <= 0)
            return {Kind::Unheard,
                    QStringLiteral("Swellguard's alarm stream is at 0 % volume in the sound "
                                   "settings"),
                    QStringLiteral("turn it up there")};
    }
    if (!file_playable) {
        QString reason = QStringLiteral("the alarm file cannot be played");
        if (!file_why.isEmpty())
            reason += QStringLiteral(" (") + file_why + u')';
        return {Kind::Unheard, reason, QStringLiteral("replace the file")};
    }
    return {};
}

} // namespace swellguard::alarm
