// SPDX-License-Identifier: MIT
#include "app/text_cut.h"

#include <QCoreApplication>
#include <QStringView>

#include <algorithm>

namespace swellguard {

QString cut_text(const QString &text, qsizetype longest)
{
    if (text.size() <= longest)
        return text;
    qsizetype keep = std::max<qsizetype>(longest, 0);
    if (keep > 0 && text.at(keep).isLowSurrogate())
        --keep;
    return QStringView(text).first(keep) +
           QCoreApplication::translate("TextCut", "\u2026 (%1 characters)").arg(text.size());
}

QString break_long_runs(const QString &text, qsizetype longest)
{
    longest = std::max<qsizetype>(longest, 2);
    QString broken;
    qsizetype copied = 0; // text before this is in `broken` already
    qsizetype run = 0;    // characters since the last white space
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isSpace()) {
            run = 0;
            continue;
        }
        if (run < longest) {
            ++run;
            continue;
        }
        // A piece of `longest` characters ends before `i`, unless that cuts
        // a surrogate pair.
        qsizetype at = i;
        if (text.at(at).isLowSurrogate())
            --at;
        if (broken.isNull())
            broken.reserve(text.size() + text.size() / longest + 1);
        broken.append(QStringView(text).sliced(copied, at - copied));
        broken.append(u'\n');
        copied = at;
        run = i - at + 1;
    }
    if (broken.isNull())
        return text;
    broken.append(QStringView(text).sliced(copied));
    return broken;
}

} // namespace swellguard
