#ifndef MOSQUITTOLIBRARY_H
#define MOSQUITTOLIBRARY_H

#include <QString>

#include <mosquitto.h>

// libmosquitto, loaded when the first MQTT sampler starts rather than linked:
// a controller without one then never maps it nor the TLS libraries it pulls
// in, about 2 MB of resident memory on an idle board.
class mosquittoLibrary
{
public:
    // The library, loaded and initialised by the first call from any thread;
    // nullptr when it cannot be loaded, with the reason in `error`.
    static const mosquittoLibrary *get(QString *error);

    decltype(&::mosquitto_connack_string) connack_string = nullptr;
    decltype(&::mosquitto_connect_async) connect_async = nullptr;
    decltype(&::mosquitto_connect_callback_set) connect_callback_set = nullptr;
    decltype(&::mosquitto_destroy) destroy = nullptr;
    decltype(&::mosquitto_disconnect) disconnect = nullptr;
    decltype(&::mosquitto_disconnect_callback_set) disconnect_callback_set = nullptr;
    decltype(&::mosquitto_log_callback_set) log_callback_set = nullptr;
    decltype(&::mosquitto_loop_start) loop_start = nullptr;
    decltype(&::mosquitto_loop_stop) loop_stop = nullptr;
    decltype(&::mosquitto_message_callback_set) message_callback_set = nullptr;
    decltype(&::mosquitto_new) create = nullptr;
    decltype(&::mosquitto_publish) publish = nullptr;
    decltype(&::mosquitto_publish_callback_set) publish_callback_set = nullptr;
    decltype(&::mosquitto_reconnect_delay_set) reconnect_delay_set = nullptr;
    decltype(&::mosquitto_socket) socket = nullptr;
    decltype(&::mosquitto_strerror) strerror = nullptr;
    decltype(&::mosquitto_subscribe) subscribe = nullptr;
    decltype(&::mosquitto_tls_set) tls_set = nullptr;
    decltype(&::mosquitto_username_pw_set) username_pw_set = nullptr;
    decltype(&::mosquitto_will_set) will_set = nullptr;

private:
    mosquittoLibrary() = default;
    // False, with `error`, when the library or one of its functions is missing.
    bool load(QString *error);
};

#endif
