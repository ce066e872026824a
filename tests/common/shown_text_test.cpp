// Text shown on root's terminal: what a terminal could act on is written as \xNN, the rest as it is.
#include <gtest/gtest.h>

#include <string>

#include "platform/text/shown.h"

namespace {

using qorva::text::shownEscaped;

// Escaping works on bytes but is decided by character: the C1 control c2 9b becomes two escapes,
// while ö, also two bytes, stays.
TEST(ShownText, WhatATerminalCouldActOnIsEscapedAndTheRestKept) {
    struct Case {
        const char* what;
        std::string in, out, outKeepingLines;
    } cases[] = {
        {"plain text and other letters", "Größe ΐ plan", "Größe ΐ plan", "Größe ΐ plan"},
        {"a colour", "\x1b[31mred", "\\x1b[31mred", "\\x1b[31mred"},
        {"a window title ended by a bell", "\x1b]2;t\x07", "\\x1b]2;t\\x07", "\\x1b]2;t\\x07"},
        {"a C1 control (CSI) in UTF-8", "a\xc2\x9b" "1m", "a\\xc2\\x9b1m", "a\\xc2\\x9b1m"},
        {"DEL and a NUL", std::string("x\x7f\0y", 4), "x\\x7f\\x00y", "x\\x7f\\x00y"},
        {"bytes that are not UTF-8", "\xff\xc3", "\\xff\\xc3", "\\xff\\xc3"},
        {"line breaks and tabs", "a\nb\r\tc", "a\\x0ab\\x0d\\x09c", "a\nb\r\tc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(shownEscaped(c.in), c.out);
        // With true, line feeds, carriage returns and tabs are kept, but other controls are still
        // escaped. The NUL case gives its length, 4, because a plain literal would end at the NUL.
        EXPECT_EQ(shownEscaped(c.in, true), c.outKeepingLines);
    }
}

}  // namespace
