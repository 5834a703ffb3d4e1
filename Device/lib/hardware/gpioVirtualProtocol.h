#ifndef GPIOVIRTUALPROTOCOL_H
#define GPIOVIRTUALPROTOCOL_H

// The wire protocol of a virtual GPIO chip: a Unix-domain stream socket that
// stands in for a /dev/gpiochipN character device, so the line-request path
// runs unchanged on a PC. The controller's virtual chip and the stand-in of
// hestavar-sim both speak it.
//
// Text lines, one request at a time, each answered by one line:
//   "info"                          -> "ok <count> <name0>,<name1>,..." (a name
//                                      may be empty; names hold no comma or space)
//   "request <offset> <value 0|1>"  -> "ok", or "error <reason>" (an offset
//                                      past the chip, a line another holds)
//   "set <value 0|1>"               -> "ok" (drives the requested line)
// A connection holds at most one line; closing it releases the line, as
// closing the kernel's line file does.
namespace gpioVirtualProtocol
{

constexpr int maxLineLength = 4096;

} // namespace gpioVirtualProtocol

#endif
