// The HTTP response parser on any bytes, cut into the pieces a connection might
// deliver: it must end in one state, and never hold more than its limits.
#include "fuzzSupport.h"
#include "httpResponseParser.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzSupport::initialise(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte sets the size of the pieces; a small limit reaches the bounds.
    const int piece = 1 + data[0] % 64;
    const int limit = 4096;
    httpResponseParser parser(limit);
    parser.reset();
    httpResponseParser::state state = httpResponseParser::state::incomplete;
    QByteArray pending;
    for (size_t at = 1; at < size && state == httpResponseParser::state::incomplete; at += size_t(piece)) {
        const size_t take = std::min(size - at, size_t(piece));
        pending.append(reinterpret_cast<const char *>(data + at), int(take));
        const int before = pending.size();
        state = parser.feed(pending);
        FUZZ_REQUIRE(pending.size() <= before);
        FUZZ_REQUIRE(state == httpResponseParser::state::incomplete || parser.current() == state);
    }
    if (state == httpResponseParser::state::incomplete)
        state = parser.finish();
    FUZZ_REQUIRE(state != httpResponseParser::state::incomplete);
    FUZZ_REQUIRE(parser.body().size() <= limit);
    if (state == httpResponseParser::state::complete)
        FUZZ_REQUIRE(parser.status() >= 100 && parser.status() <= 999);
    else
        FUZZ_REQUIRE(!parser.error().isEmpty());
    return 0;
}
