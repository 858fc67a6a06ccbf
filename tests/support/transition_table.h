// SPDX-License-Identifier: MIT
#pragma once
// What counts as a new product or a revision, as one table of PTWC's
// successive poll results and what the window makes of each. The window's
// tests drive it through more than one way in: straight into the window's
// handler, and through the window's own poller with the fetch stood in.
#include "feeds/bulletin.h"
#include "support/window_helpers.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QTest>

namespace swellguard::test {

// One poll of PTWC and what follows it.
struct TransitionStep {
    // "id|updated": a bulletin, titled "Tsunami Warning <id>"; otherwise a
    // poll that brought none: "nothing" (a feed without an identifier),
    // "feed error:WHY" (a FeedError), "exception:WHY" (any other exception).
    QString result;
    // The log line the poll gives: for a bulletin the change tracking's, for
    // a poll without one the poller's (the window itself says nothing then).
    QString line;
    // A new product or a revision: an alert box, then the PRODUCT line.
    bool alert = false;
};

} // namespace swellguard::test

Q_DECLARE_METATYPE(QList<swellguard::test::TransitionStep>)

namespace swellguard::test {

// The bulletin a step brings, or none for a poll that brought none.
inline MaybeBulletin step_bulletin(const TransitionStep &step)
{
    if (!step.result.contains(u'|'))
        return std::nullopt;
    const QString id = step.result.section(u'|', 0, 0);
    return bulletin(id, step.result.section(u'|', 1), QStringLiteral("Tsunami Warning ") + id);
}

// The log lines and the alert boxes' texts a row gives, in order;
// `poller_lines` with the poller's lines for the polls that brought no
// bulletin, as the window's Logs page has them when its poller runs.
inline QStringList transition_log(const QList<TransitionStep> &steps, bool poller_lines)
{
    QStringList lines;
    for (const TransitionStep &step : steps) {
        const MaybeBulletin b = step_bulletin(step);
        if (b || poller_lines)
            lines << step.line;
        if (step.alert)
            lines << QStringLiteral("PRODUCT: [PTWC] ") + b->title;
    }
    return lines;
}
inline QStringList transition_boxes(const QList<TransitionStep> &steps)
{
    QStringList boxes;
    for (const TransitionStep &step : steps) {
        if (step.alert) {
            const MaybeBulletin b = step_bulletin(step);
            boxes << QStringLiteral("[PTWC] ") + b->title + QStringLiteral("\n\nUpdated: ") +
                         b->updated;
        }
    }
    return boxes;
}

// Adds the column "steps" and a row for each case.
inline void add_transition_rows()
{
    using Steps = QList<TransitionStep>;
    const QString initial_a = QStringLiteral("PTWC -> initial A");
    const QString no_change = QStringLiteral("PTWC -> no change");
    const QString no_identifier = QStringLiteral("PTWC -> OK but no identifier");
    QTest::addColumn<Steps>("steps");
    QTest::newRow("first bulletin sets the baseline only") << Steps{{"A|1", initial_a}};
    QTest::newRow("new identifier, same stamp")
        << Steps{{"A|1", initial_a}, {"B|1", "PTWC -> NEW PRODUCT A -> B", true}};
    QTest::newRow("identifier and stamp both new: one alert") << Steps{
        {"A|1", initial_a}, {"B|2", "PTWC -> NEW PRODUCT A -> B", true}, {"B|2", no_change}};
    QTest::newRow("A to B and back to A") << Steps{{"A|1", initial_a},
                                                   {"B|1", "PTWC -> NEW PRODUCT A -> B", true},
                                                   {"A|1", "PTWC -> NEW PRODUCT B -> A", true}};
    QTest::newRow("revision") << Steps{{"A|1", initial_a},
                                       {"A|2", "PTWC -> REVISION 1 -> 2", true}};
    QTest::newRow("stamp moving backwards is a revision") << Steps{
        {"A|2024-02", initial_a}, {"A|2024-01", "PTWC -> REVISION 2024-02 -> 2024-01", true}};
    QTest::newRow("revision from an empty stamp")
        << Steps{{"A|", initial_a}, {"A|5", "PTWC -> REVISION  -> 5", true}};
    QTest::newRow("compared as exact text")
        << Steps{{"A|1", initial_a}, {"a|1", "PTWC -> NEW PRODUCT A -> a", true}};
    QTest::newRow("feed error") << Steps{{"feed error:HTTP 503", "PTWC -> error: HTTP 503"}};
    QTest::newRow("any other exception")
        << Steps{{"exception:out of memory", "PTWC -> error: out of memory"}};
    QTest::newRow("no identifier") << Steps{{"nothing", no_identifier}};
    QTest::newRow("nothing before and after the baseline") << Steps{{"nothing", no_identifier},
                                                                    {"A|1", initial_a},
                                                                    {"nothing", no_identifier},
                                                                    {"A|1", no_change}};
    QTest::newRow("a failed poll keeps the baseline") << Steps{
        {"A|1", initial_a}, {"feed error:HTTP 503", "PTWC -> error: HTTP 503"}, {"A|1", no_change}};
    QTest::newRow("failures between two equal bulletins keep the baseline")
        << Steps{{"A|1", initial_a},
                 {"feed error:Operation timed out", "PTWC -> error: Operation timed out"},
                 {"nothing", no_identifier},
                 {"A|1", no_change}};
}

} // namespace swellguard::test
