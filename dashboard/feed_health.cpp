// SPDX-License-Identifier: MIT
#include "dashboard/feed_health.h"

#include "app/text_cut.h"

#include <QCoreApplication>
#include <QTranslator>

namespace swellguard {

// Keeps the poll record of one feed and turns it into a state and a line of text. Results come in
// through bulletin_received and poll_failed, which only store; state works out the condition from
// the stored fields and the time handed in, and text words it, so a feed can turn stale with no
// new poll. The millisecond arguments must come from the same clock as watched_since_ms, since
// ages are plain differences; the QDateTime values are just displayed. The startup function at the
// end loads the plural forms text needs for its poll count.
void FeedHealth::bulletin_received(qint64 now_ms, const QDateTime &now)
{
    last_bulletin_ms = now_ms;
    last_bulletin_at = now;
    failures_in_row = 0;
    reason.clear();
    failure_kind.reset();
}

void FeedHealth::poll_failed(qint64 now_ms, const QDateTime &now, const QString &why,
                             std::optional<FeedError::Kind> kind)
{
    // The start of the trouble is taken at the first failure of a run and kept through later ones,
    // so "failing since" doesn't move. Only a bulletin sets the count back to zero and lets the
    // next failure start a new run.
    if (failures_in_row == 0) {
        failing_since_ms = now_ms;
        failing_since_at = now;
    }
    ++failures_in_row;
    reason = why;
    // Overwritten even when the kind is unknown, so a hint from an earlier failure can't be shown
    // beside a newer reason.
    failure_kind = kind;
}

QString describe_failure(FeedError::Kind kind)
{
    switch (kind) {
    case FeedError::Kind::Network:
        return QCoreApplication::translate(
            "FeedHealth", "Network problem: the feed host did not answer (no connection, "
                          "a refused or reset connection, a time-out or an unknown name). "
                          "Check this computer's network; no alert arrives until it answers.");
    case FeedError::Kind::Tls:
        return QCoreApplication::translate(
            "FeedHealth", "TLS problem: no verified secure connection to the feed host (its "
                          "certificate could not be verified, or it redirected away from "
                          "HTTPS), so nothing it sent was read. Check this computer's clock "
                          "and certificates; no alert arrives until it is solved.");
    case FeedError::Kind::HttpStatus:
        return QCoreApplication::translate(
            "FeedHealth", "Server error: the feed host answered, but with an error instead "
                          "of the feed. The problem is on the warning center's side; polls "
                          "go on.");
    case FeedError::Kind::TooLarge:
        return QCoreApplication::translate(
            "FeedHealth", "Feed too large: the feed host sent more than the monitor accepts. "
                          "The problem is on the feed's side; polls go on.");
    case FeedError::Kind::Decoding:
        return QCoreApplication::translate(
            "FeedHealth", "Unreadable feed: the feed host sent text in an encoding that does "
                          "not decode. The problem is on the feed's side; polls go on.");
    case FeedError::Kind::MalformedXml:
        return QCoreApplication::translate(
            "FeedHealth", "Malformed feed: what the feed host sent is not a feed document "
                          "the monitor can read. The problem is on the feed's side; polls "
                          "go on.");
    case FeedError::Kind::NoIdentifier:
        return QCoreApplication::translate(
            "FeedHealth", "Feed without a product: the feed has no usable identifier, so no "
                          "product can be told from the last. The problem is on the feed's "
                          "side; polls go on.");
    // Leaves the switch for the general text below it, which also catches a value outside the
    // enumerators.
    case FeedError::Kind::Other:
        break;
    }
    return QCoreApplication::translate(
        "FeedHealth", "The monitor could not read the feed (it ran short of resources); "
                      "polls go on.");
}

QString FeedHealth::failure_hint() const
{
    // An empty result also clears the label's tool tip once the feed recovers, as
    // HealthStrip::refresh sets whatever differs.
    if (failures_in_row == 0 || !failure_kind)
        return QString();
    return describe_failure(*failure_kind);
}

FeedHealth::State FeedHealth::state(qint64 now_ms) const
{
    // Before the first bulletin the silence counts from the start of watching, so a feed that
    // never delivers is Waiting at 899,999 ms and Stale at 900,000.
    const qint64 quiet_since = last_bulletin_ms.value_or(watched_since_ms);
    // Tested before Failing, so one failed poll after 15 minutes without a bulletin already gives
    // Stale.
    if (failures_in_row >= STALE_FAILURES || now_ms - quiet_since >= STALE_AFTER_MS)
        return State::Stale;
    if (failures_in_row > 0)
        return State::Failing;
    return last_bulletin_ms ? State::Receiving : State::Waiting;
}

QString describe_duration(qint64 ms)
{
    // Whole units, rounded down: 125 minutes give "2 h 5 min", and 4,565 minutes give "3 d 4 h",
    // the odd minutes dropped.
    const qint64 minutes = ms / 60000;
    if (minutes < 1)
        return QCoreApplication::translate("FeedHealth", "under a minute");
    if (minutes < 60)
        return QCoreApplication::translate("FeedHealth", "%1 min").arg(minutes);
    const qint64 hours = minutes / 60;
    if (hours < 24)
        return QCoreApplication::translate("FeedHealth", "%1 h %2 min")
            .arg(hours)
            .arg(minutes % 60);
    return QCoreApplication::translate("FeedHealth", "%1 d %2 h").arg(hours / 24).arg(hours % 24);
}

QString FeedHealth::text(const QString &key, qint64 now_ms) const
{
    const QString last =
        last_bulletin_ms ? QCoreApplication::translate("FeedHealth", "last bulletin at %1 (%2 ago)")
                               .arg(last_bulletin_at.toString(TIME_STAMP_FORMAT),
                                    describe_duration(now_ms - *last_bulletin_ms))
                         : QCoreApplication::translate("FeedHealth", "no bulletin yet");
    QString failing;
    if (failures_in_row > 0)
        failing = QCoreApplication::translate("FeedHealth", "failing since %1, %2 (%3); ")
                      .arg(failing_since_at.toString(TIME_STAMP_FORMAT),
                           QCoreApplication::translate("FeedHealth", "%n poll(s) in a row", nullptr,
                                                       failures_in_row),
                           break_long_runs(cut_text(reason, LONGEST_REASON)));

    switch (state(now_ms)) {
    case State::Waiting:
        return QCoreApplication::translate("FeedHealth", "%1: waiting for the first bulletin")
            .arg(key);
    case State::Receiving:
        return QCoreApplication::translate("FeedHealth", "%1: receiving, %2").arg(key, last);
    case State::Failing:
        return QCoreApplication::translate("FeedHealth", "%1: %2%3").arg(key, failing, last);
    case State::Stale:
        break;
    }
    // Stale, from failures in a row or from the time without a bulletin.
    const qint64 quiet_for = now_ms - last_bulletin_ms.value_or(watched_since_ms);
    // Stale by failures alone, as with three failed polls two minutes after a bulletin; the quiet
    // time is then under the bound and isn't given as the cause.
    if (quiet_for < STALE_AFTER_MS)
        return QCoreApplication::translate("FeedHealth", "%1: STALE: %2%3").arg(key, failing, last);
    return QCoreApplication::translate("FeedHealth", "%1: STALE, no bulletin for %2: %3%4")
        .arg(key, describe_duration(quiet_for), failing, last);
}

} // namespace swellguard

namespace {

// The program's texts are written in English; the English translation only
// adds the plurals, chosen by number (the texts under "%n ..." keys).
void install_english_plurals()
{
    auto *translator = new QTranslator(QCoreApplication::instance());
    // Without the translation the count still shows, with the literal "poll(s)". Installing
    // doesn't pass ownership; the application, as parent, deletes the translator.
    if (translator->load(QStringLiteral(":/i18n/swellguard_en.qm")))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

} // namespace

// Runs when the QCoreApplication is constructed, so the instance used as parent exists by then.
Q_COREAPP_STARTUP_FUNCTION(install_english_plurals)
