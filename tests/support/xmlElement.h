#ifndef XMLELEMENT_H
#define XMLELEMENT_H

#include <QDomElement>
#include <QString>

// The document element of `xml`, for handing configuration snippets to
// configure(). Its document is kept for the rest of the test run.
QDomElement xmlElement(const QString &xml);

#endif
