#ifndef SERVICEPIN_H
#define SERVICEPIN_H

#include <QByteArray>
#include <QString>

// The installer's PIN of the Service tab, kept in config.xml only as a salted
// hash in the form crypt(3) writes (yescrypt "$y$...", or SHA-512 "$6$..."),
// the form of /etc/shadow: anyone who reads the file learns no PIN, and an
// installer may make the hash here (hestavar --hash-pin) or with any tool that
// writes that form (mkpasswd -m yescrypt).
namespace servicePin
{

// A PIN the keypad can type: 4 to 12 digits. Empty when `pin` is one, else why not.
QString pinProblem(const QByteArray &pin);

// A fresh yescrypt hash of `pin`, with a new random salt; empty when the
// system's crypt library cannot make one.
QByteArray make(const QByteArray &pin);

// Whether `hash` is a whole hash of a method the library holds strong enough.
// Empty when it is, else what is wrong with it (never the hash itself).
QString hashProblem(const QByteArray &hash);

// Whether `pin` hashes to `hash`, compared in constant time. False for a
// malformed hash. Takes the hash's full cost (tens of milliseconds): not for
// the GUI thread.
bool matches(const QByteArray &hash, const QByteArray &pin);

// hestavar --hash-pin: reads the PIN from standard input (twice, without echo,
// when that is a terminal), prints its hash to standard output. The exit status.
int hashFromInput();

} // namespace servicePin

#endif
