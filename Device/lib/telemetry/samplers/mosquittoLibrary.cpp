/*
 * Fills one shared table of libmosquitto function pointers at run time. get() runs load() once,
 * load() looks up each function by name through resolve(), and samplers then call through the
 * table. They receive it only complete and initialised.
 */
#include "mosquittoLibrary.h"

#include <QLibrary>

#include "moduleLoader.h"

namespace
{

// F is deduced from the pointer to fill, whose type comes from mosquitto.h, so the cast follows
// the header. Nothing ties the name to that pointer, though: a wrong pairing of the same type
// would compile.
template <typename F> bool resolve(QLibrary &library, const char *name, F *function, QString *error)
{
    *function = reinterpret_cast<F>(library.resolve(name));
    if (!*function)
        *error = library.errorString();
    return *function != nullptr;
}

} // namespace

const mosquittoLibrary *mosquittoLibrary::get(QString *error)
{
    static QString loadError;
    static mosquittoLibrary library;
    // Once for the life of the program: the clients of several samplers share it.
    static const bool ready = library.load(&loadError);
    if (!ready)
        *error = loadError;
    return ready ? &library : nullptr;
}

bool mosquittoLibrary::load(QString *error)
{
    // Never unloaded: the network loop threads of its clients run inside it.
    QLibrary *loaded = moduleLoader::systemLibrary(QStringLiteral("mosquitto"), 1, error);
    if (!loaded)
        return false;
    QLibrary &library = *loaded;
    decltype(&::mosquitto_lib_init) init = nullptr;
    // The chain stops at the first missing function, so the error tells of that one and the
    // pointers after it stay null.
    const bool complete = resolve(library, "mosquitto_lib_init", &init, error)
        && resolve(library, "mosquitto_connack_string", &connack_string, error)
        && resolve(library, "mosquitto_connect_async", &connect_async, error)
        && resolve(library, "mosquitto_connect_callback_set", &connect_callback_set, error)
        && resolve(library, "mosquitto_destroy", &destroy, error)
        && resolve(library, "mosquitto_disconnect", &disconnect, error)
        && resolve(library, "mosquitto_disconnect_callback_set", &disconnect_callback_set, error)
        && resolve(library, "mosquitto_log_callback_set", &log_callback_set, error)
        && resolve(library, "mosquitto_loop_start", &loop_start, error)
        && resolve(library, "mosquitto_loop_stop", &loop_stop, error)
        && resolve(library, "mosquitto_message_callback_set", &message_callback_set, error)
        && resolve(library, "mosquitto_new", &create, error) && resolve(library, "mosquitto_publish", &publish, error)
        && resolve(library, "mosquitto_publish_callback_set", &publish_callback_set, error)
        && resolve(library, "mosquitto_reconnect_delay_set", &reconnect_delay_set, error)
        && resolve(library, "mosquitto_socket", &socket, error)
        && resolve(library, "mosquitto_strerror", &strerror, error)
        && resolve(library, "mosquitto_subscribe", &subscribe, error)
        && resolve(library, "mosquitto_tls_set", &tls_set, error)
        && resolve(library, "mosquitto_username_pw_set", &username_pw_set, error)
        && resolve(library, "mosquitto_will_set", &will_set, error);
    // The library has to be initialised before its other functions are used, so this happens
    // before get() hands out the table.
    if (complete)
        init();
    return complete;
}
