#ifndef PROTECTIONCHAIN_H
#define PROTECTIONCHAIN_H

#include <vector>

class plantProtection;

// The protections in precedence order, highest first: the first link that
// decides sets the boiler command, and below them all the logic's own wish.
// A protection not configured is simply not a link.
class protectionChain
{
public:
    // Appends below the links already there.
    void append(plantProtection *link);
    bool decide(bool wanted, bool boilerOn) const;

private:
    std::vector<plantProtection *> m_links;
};

#endif
