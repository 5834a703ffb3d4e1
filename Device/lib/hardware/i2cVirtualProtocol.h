#ifndef I2CVIRTUALPROTOCOL_H
#define I2CVIRTUALPROTOCOL_H

#include <cstdint>

// The wire protocol of the virtual I2C bus: a Unix-domain stream socket that
// stands in for an i2c-dev character device. The controller's virtual transport
// and the virtual bus server of hestavar-sim both speak it.
//
// A client connects once and keeps the connection across its grabs of the bus,
// sending requests one at a time and waiting for each reply; after an error it
// closes the connection and connects afresh. The selected slave address
// belongs to the connection.
//
// Request:  op (1 byte), length (2 bytes, little-endian), `length` payload bytes.
//   opSetAddress  payload: the 7-bit slave address (1 byte).
//   opWrite       payload: the bytes of one write transfer, register byte first.
//   opRead        payload: the number of bytes to read (2 bytes, little-endian).
//   opWriteRead   payload: the number of bytes to read (2 bytes, little-endian),
//                 then the bytes to write first (the register byte): one
//                 combined transfer with a repeated start, as I2C_RDWR does it.
//   opBatch       payload: opWrite and opWriteRead requests (op, length,
//                 payload each) run in order as one request, as I2C_RDWR runs
//                 several messages; the server stops after the first that
//                 fails (not statusOk, or short).
//
// Reply:    status (1 byte), count (2 bytes, little-endian), then for opRead
//           and opWriteRead `count` data bytes.
//   statusOk      opSetAddress: address accepted (count 0).
//                 opWrite: `count` is the number of bytes the device accepted;
//                 less than sent is a short write.
//                 opRead, opWriteRead: `count` bytes follow; less than asked
//                 is a short read.
//                 opBatch: `count` bytes follow: the replies of the requests
//                 run, one after the other.
//   statusNack    no device acknowledged (or the address was refused); count 0.
//                 The transport turns it into the negative result of the system
//                 call, exactly as the kernel reports a NACK.
//   statusError   bus error or malformed request; count 0; same mapping.
//
// A server may close the connection at any point; a client that sees the
// socket close or stay silent past its timeout treats the call as failed.
namespace i2cVirtualProtocol
{

enum op : uint8_t {
    opSetAddress = 1,
    opWrite = 2,
    opRead = 3,
    opWriteRead = 4,
    opBatch = 5,
};

enum status : uint8_t {
    statusOk = 0,
    statusNack = 1,
    statusError = 2,
};

// Bytes of a request or reply header.
constexpr int headerSize = 3;
// Largest payload of one request and largest transfer.
constexpr int maxTransfer = 0xFFFF;
// Highest valid 7-bit slave address.
constexpr int maxAddress = 0x7F;

} // namespace i2cVirtualProtocol

#endif
