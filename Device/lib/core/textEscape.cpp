/*
 * Maps five characters to their two-character escapes; callers must handle null, which means no
 * escape here.
 */
#include "textEscape.h"

namespace textEscape
{

const char *backslash(char c)
{
    switch (c) {
    case '"':
        return "\\\"";
    case '\\':
        return "\\\\";
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    case '\t':
        return "\\t";
    default:
        return nullptr;
    }
}

} // namespace textEscape
