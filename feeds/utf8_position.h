// SPDX-License-Identifier: MIT
#pragma once
#include <QByteArrayView>

#include <utility>

namespace swellguard {

// Line and column (from 1, in characters) of a byte of well-formed UTF-8
// text, counted as expat counts them: CR LF, CR and LF each end a line.
inline std::pair<qsizetype, qsizetype> utf8_line_and_column(QByteArrayView text, qsizetype at)
{
    qsizetype line = 1;
    qsizetype column = 1;
    for (qsizetype i = 0; i < at; ++i) {
        const auto c = uchar(text[i]);
        if (c == '\n' || c == '\r') {
            if (c == '\r' && i + 1 < at && text[i + 1] == '\n')
                ++i;
            ++line;
            column = 1;
        } else if ((c & 0xC0) != 0x80) {
            ++column;
        }
    }
    return {line, column};
}

} // namespace swellguard
