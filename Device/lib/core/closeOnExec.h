#ifndef CLOSEONEXEC_H
#define CLOSEONEXEC_H

#include <QList>

// A library that opens descriptors without close-on-exec (libmosquitto's own
// socket pair) hands them to every program this one starts, through any means
// of starting it. They are marked once the library call that opened them returns.
class closeOnExec
{
public:
    // The descriptors open now above standard error, in increasing order.
    static QList<int> openDescriptors();
    // Marks each descriptor above standard error that is open now and not in
    // `before`; the number it marked.
    static int markOpenedSince(const QList<int> &before);
};

#endif
