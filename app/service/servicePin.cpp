#include "servicePin.h"

#include <crypt.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace
{

const int shortestPin = 4;
const int longestPin = 12;

// The method's own default cost: what the library's makers hold right for a
// login password; the keypad's rate limit does the rest.
const char *const method = "$y$";

// crypt_data is large (about 32 kB): kept off the stack, zeroed as the library asks.
std::unique_ptr<crypt_data> newCryptData()
{
    auto data = std::make_unique<crypt_data>();
    std::memset(data.get(), 0, sizeof(crypt_data));
    return data;
}

// The hash of `pin` with the setting of `hash`; empty when the library refuses it.
QByteArray hashWith(const QByteArray &hash, const QByteArray &pin)
{
    const auto data = newCryptData();
    const char *out = crypt_rn(pin.constData(), hash.constData(), data.get(), int(sizeof(crypt_data)));
    // A refusal is NULL, or with some methods a text starting with '*'.
    if (!out || out[0] == '*')
        return QByteArray();
    const QByteArray result(out);
    std::memset(data.get(), 0, sizeof(crypt_data));
    return result;
}

// Equal lengths and bytes, in a time that depends only on the length.
bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    volatile unsigned char differ = 0;
    for (int i = 0; i < a.size(); ++i)
        differ |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return differ == 0;
}

// One line from standard input without its line end; without echo when it is a terminal.
bool readLine(const char *prompt, bool terminal, QByteArray *line)
{
    termios saved {};
    if (terminal) {
        std::fputs(prompt, stderr);
        std::fflush(stderr);
        if (tcgetattr(STDIN_FILENO, &saved) == 0) {
            termios quiet = saved;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            quiet.c_lflag |= ECHONL;
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        }
    }
    char buffer[64] = {};
    const bool read = std::fgets(buffer, sizeof buffer, stdin) != nullptr;
    if (terminal)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    *line = QByteArray(buffer).trimmed();
    std::memset(buffer, 0, sizeof buffer);
    return read;
}

} // namespace

namespace servicePin
{

QString pinProblem(const QByteArray &pin)
{
    if (pin.size() < shortestPin || pin.size() > longestPin)
        return QStringLiteral("a PIN has %1 to %2 digits").arg(shortestPin).arg(longestPin);
    for (char c : pin) {
        if (c < '0' || c > '9')
            return QStringLiteral("a PIN has digits only");
    }
    return QString();
}

QByteArray make(const QByteArray &pin)
{
    char setting[CRYPT_GENSALT_OUTPUT_SIZE] = {};
    // No random bytes given: the library takes them from the system.
    if (!crypt_gensalt_rn(method, 0, nullptr, 0, setting, int(sizeof setting)))
        return QByteArray();
    return hashWith(QByteArray(setting), pin);
}

QString hashProblem(const QByteArray &hash)
{
    if (hash.isEmpty())
        return QStringLiteral("the hash is empty");
    if (pinProblem(hash).isEmpty())
        return QStringLiteral("the PIN itself is given, not its hash; make one with hestavar --hash-pin");
    switch (crypt_checksalt(hash.constData())) {
    case CRYPT_SALT_OK:
        break;
    case CRYPT_SALT_METHOD_LEGACY:
    case CRYPT_SALT_TOO_CHEAP:
        return QStringLiteral("the hash is of a method too weak for a PIN; make one with hestavar --hash-pin");
    default:
        return QStringLiteral("the hash is not in crypt(3) form; make one with hestavar --hash-pin");
    }
    // The setting alone passes the check above: a whole hash gives back a
    // hash of its own length and setting for any PIN.
    const QByteArray again = hashWith(hash, QByteArrayLiteral("0000"));
    const int settingEnd = hash.lastIndexOf('$');
    if (again.size() != hash.size() || settingEnd <= 0 || again.left(settingEnd) != hash.left(settingEnd))
        return QStringLiteral("the hash is cut short or damaged; make one with hestavar --hash-pin");
    return QString();
}

bool matches(const QByteArray &hash, const QByteArray &pin)
{
    if (!hashProblem(hash).isEmpty())
        return false;
    const QByteArray computed = hashWith(hash, pin);
    return !computed.isEmpty() && sameBytes(computed, hash);
}

int hashFromInput()
{
    const bool terminal = isatty(STDIN_FILENO) != 0;
    QByteArray pin;
    if (!readLine("Service PIN: ", terminal, &pin)) {
        std::fputs("hestavar: no PIN on standard input\n", stderr);
        return 2;
    }
    const QString problem = pinProblem(pin);
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "hestavar: %s\n", qPrintable(problem));
        return 2;
    }
    if (terminal) {
        QByteArray again;
        if (!readLine("Again: ", terminal, &again) || again != pin) {
            std::fputs("hestavar: the two PINs differ\n", stderr);
            return 2;
        }
        again.fill('\0');
    }
    const QByteArray hash = make(pin);
    pin.fill('\0');
    if (hash.isEmpty()) {
        std::fputs("hestavar: the crypt library made no hash\n", stderr);
        return 1;
    }
    std::printf("%s\n", hash.constData());
    std::fflush(stdout);
    return 0;
}

} // namespace servicePin
