#ifndef I2CREGISTERTRANSFER_H
#define I2CREGISTERTRANSFER_H

#include <cstddef>
#include <sys/types.h>

// One register transfer of a batch sent as a single request: the register
// byte, then `size` bytes from `data` written after it, or `size` bytes read
// into `data` with a repeated start.
struct i2cRegisterTransfer {
    unsigned char reg;
    bool read;
    unsigned char *data;
    size_t size;
    // What the transfer's own call answered: the count read, or the count
    // written with the register byte; -1 when it failed outright.
    ssize_t result;

    bool succeeded() const { return result == static_cast<ssize_t>(read ? size : size + 1); }
};

#endif
