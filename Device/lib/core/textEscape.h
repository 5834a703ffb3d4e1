#ifndef TEXTESCAPE_H
#define TEXTESCAPE_H

namespace textEscape
{

// The backslash escape both JSON strings and curl config values use for `c`
// (quote, backslash, line feed, carriage return, tab); null for any other byte.
const char *backslash(char c);

} // namespace textEscape

#endif
