#ifndef PLANTPROTECTION_H
#define PLANTPROTECTION_H

#include <optional>

// One link of the protection chain. Every protection reads its own inputs
// each cycle, whether or not it decides; then the chain asks the links in
// precedence order and the first that decides sets the boiler command.
class plantProtection
{
public:
    virtual ~plantProtection() = default;

    // The boiler command this protection imposes given what the logic wants
    // and what the boiler does now, or none to leave it to the links below.
    // Only asked when no link above has decided.
    virtual std::optional<bool> decide(bool wanted, bool boilerOn) = 0;
};

#endif
